<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

begin('POST');
$username = field('username');
$password = field('password');
$email = trim(field('email'));
$hwid = field('hwid');

if (!preg_match('/^[A-Za-z0-9_]{3,20}$/D', $username)) {
    refuse('Il nome utente deve avere da 3 a 20 caratteri tra lettere, numeri e underscore.');
}
$length = strlen($password);
if ($length < 8 || $length > 72) refuse('La password deve avere da 8 a 72 caratteri.');
if ($email !== '' && (strlen($email) > 255 || filter_var($email, FILTER_VALIDATE_EMAIL) === false)) {
    refuse('Indirizzo email non valido.');
}
$address = client_address();
throttle('register', $address, REGISTRATIONS_PER_ADDRESS);

$hash = password_hash($password, PASSWORD_DEFAULT);
$outcome = write(function (PDO $pdo) use ($username, $email, $hash, $hwid, $address) {
    // Counted and recorded with the account itself: a crowd cannot pass the limit together.
    if (!attempts_left($pdo, 'register', $address, REGISTRATIONS_PER_ADDRESS)) return 'throttled';
    if (fetch_one('SELECT 1 AS taken FROM users WHERE username_key = ?', [strtolower($username)], $pdo)) return 'taken';
    $pdo->prepare('INSERT INTO users (username, username_key, email, password_hash, hwid, created_at)
                   VALUES (?, ?, ?, ?, ?, ?)')
        ->execute([$username, strtolower($username), $email === '' ? null : $email, $hash, $hwid, time()]);
    record_attempt($pdo, 'register', $address);
    return 'created';
});
if ($outcome === 'throttled') refuse('Troppi tentativi. Riprova tra qualche minuto.', 429);
if ($outcome === 'taken') refuse('Nome utente gia in uso.', 409);
respond(['status' => 'success', 'message' => 'Account creato.']);
