<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

begin('POST');
$username = field('username');
$password = field('password');
$hwid = field('hwid');
if ($username === '' || $password === '') refuse('Inserisci nome utente e password.');

// Someone else's failures from other addresses never block a correct sign-in from this one.
throttle_guesses($username);

$user = fetch_one('SELECT id, username, password_hash FROM users WHERE username_key = ?', [strtolower($username)]);
// The same answer and about the same work whether the name or the password is wrong.
// (A hash of random bytes stands in for a missing account.)
$hash = $user['password_hash'] ?? '$2y$10$Ccz.C4DWYQz0ydPDBllJeurAVGZrMUICaJtxSrJoW7D9dkUpF4yfe';
if (!password_verify($password, $hash) || !$user) {
    refuse_wrong_password($username, 'Nome utente o password non corretti.');
}

$rehash = password_needs_rehash($user['password_hash'], PASSWORD_DEFAULT) ? password_hash($password, PASSWORD_DEFAULT) : null;
$token = bin2hex(random_bytes(32));
$now = time();
$signed_in = write(function (PDO $pdo) use ($user, $username, $rehash, $token, $hwid, $now) {
    // Guesses sent together with this one may have used up the account's attempts meanwhile.
    if (!guesses_left($pdo, $username)) return false;
    if ($rehash !== null) $pdo->prepare('UPDATE users SET password_hash = ? WHERE id = ?')->execute([$rehash, $user['id']]);
    $pdo->prepare('INSERT INTO sessions (token_hash, user_id, hwid, created_at, last_used) VALUES (?, ?, ?, ?, ?)')
        ->execute([token_hash($token), $user['id'], $hwid, $now, $now]);
    $pdo->prepare('UPDATE users SET hwid = ? WHERE id = ?')->execute([$hwid, $user['id']]);
    // Sessions unused for longer than they live are gone for good.
    $pdo->prepare('DELETE FROM sessions WHERE last_used < ?')->execute([$now - SESSION_TTL_S]);
    if (!live_state()) set_presence($pdo, (int)$user['id'], 'online', '');
    return true;
});
if (!$signed_in) refuse('Troppi tentativi. Riprova tra qualche minuto.', 429);
if (live_state()) live_status((int)$user['id'], 'online', '');

respond(['status' => 'success', 'message' => 'Accesso effettuato.', 'username' => $user['username'], 'token' => $token]);
