<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

$user = begin('POST', signed_in: true);
$hash = token_hash(field('token'));
write(function (PDO $pdo) use ($user, $hash) {
    $pdo->prepare('DELETE FROM sessions WHERE token_hash = ?')->execute([$hash]);
    if (!live_state()) set_presence($pdo, $user['id'], 'offline', '');
});
if (live_state()) {
    revoke_cached_sessions([$hash]);
    live_status($user['id'], 'offline', '');
}
respond(['status' => 'success', 'message' => 'Disconnesso.']);
