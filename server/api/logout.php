<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

$user = begin('POST', signed_in: true);
write(function (PDO $pdo) use ($user) {
    $pdo->prepare('DELETE FROM sessions WHERE token_hash = ?')->execute([token_hash(field('token'))]);
    set_presence($pdo, $user['id'], 'offline', '');
});
respond(['status' => 'success', 'message' => 'Disconnesso.']);
