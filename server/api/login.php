<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

require_method('POST');
$username = field('username');
$password = field('password');
$hwid = field('hwid');
if ($username === '' || $password === '') refuse('Inserisci nome utente e password.');

$stmt = db()->prepare('SELECT id, username, password_hash FROM users WHERE username_key = ?');
$stmt->execute([strtolower($username)]);
$user = $stmt->fetch();
// The same answer and about the same work whether the name or the password is wrong.
// (A hash of random bytes stands in for a missing account.)
$hash = $user['password_hash'] ?? '$2y$10$Ccz.C4DWYQz0ydPDBllJeurAVGZrMUICaJtxSrJoW7D9dkUpF4yfe';
if (!password_verify($password, $hash) || !$user) refuse('Nome utente o password non corretti.', 401);

if (password_needs_rehash($user['password_hash'], PASSWORD_DEFAULT)) {
    db()->prepare('UPDATE users SET password_hash = ? WHERE id = ?')
        ->execute([password_hash($password, PASSWORD_DEFAULT), $user['id']]);
}
$token = bin2hex(random_bytes(32));
$now = time();
db()->prepare('INSERT INTO sessions (token_hash, user_id, hwid, created_at, last_used) VALUES (?, ?, ?, ?, ?)')
    ->execute([token_hash($token), $user['id'], $hwid, $now, $now]);
db()->prepare('UPDATE users SET hwid = ? WHERE id = ?')->execute([$hwid, $user['id']]);
set_presence((int)$user['id'], 'online', '');

respond(['status' => 'success', 'message' => 'Accesso effettuato.', 'username' => $user['username'], 'token' => $token]);
