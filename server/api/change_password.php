<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

$user = begin('POST', signed_in: true);
$old = field('old_password');
$new = field('new_password');

// A wrong old password is a password guess like a wrong sign-in, and counts with them.
throttle_guesses($user['username']);
$row = fetch_one('SELECT password_hash FROM users WHERE id = ?', [$user['id']]);
if (!$row || !password_verify($old, $row['password_hash'])) {
    refuse_wrong_password($user['username'], 'La password attuale non e corretta.');
}
$length = strlen($new);
if ($length < 8 || $length > 72) refuse('La nuova password deve avere da 8 a 72 caratteri.');

$hash = password_hash($new, PASSWORD_DEFAULT);
$ended = write(function (PDO $pdo) use ($user, $hash) {
    $pdo->prepare('UPDATE users SET password_hash = ? WHERE id = ?')->execute([$hash, $user['id']]);
    // Other sessions of the account end; the one that changed the password stays.
    $ended = $pdo->prepare('DELETE FROM sessions WHERE user_id = ? AND token_hash <> ? RETURNING token_hash');
    $ended->execute([$user['id'], token_hash(field('token'))]);
    return array_column($ended->fetchAll(), 'token_hash');
});
if (live_state()) revoke_cached_sessions($ended);
respond(['status' => 'success', 'message' => 'Password cambiata.']);
