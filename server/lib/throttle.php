<?php
// Throttling: attempts per subject within a window, counted and recorded one transaction at a time.
declare(strict_types=1);

function throttling(): bool {
    return getenv('TANDREL_THROTTLE') !== 'off';
}

/** Refuses with 429 while a subject has used up its attempts in the throttle window. Load tests
 *  from one address switch throttling off with TANDREL_THROTTLE=off. */
function throttle(string $kind, string $subject, int $limit): void {
    if (!throttling()) return;
    $row = fetch_one('SELECT COUNT(*) AS n FROM attempts WHERE kind = ? AND subject = ? AND at > ?',
                     [$kind, $subject, time() - throttle_window_s()]);
    if ((int)$row['n'] >= $limit) refuse('Troppi tentativi. Riprova tra qualche minuto.', 429);
}

/**
 * Inside a write: whether a subject has attempts left in the throttle window. Attempts of one
 * subject are counted and recorded one transaction at a time (SQLite writes one at a time; on
 * PostgreSQL a lock on the subject, held until the transaction ends), so that a crowd of requests
 * cannot all read the count before any of them records.
 */
function attempts_left(PDO $pdo, string $kind, string $subject, int $limit): bool {
    if (!throttling()) return true;
    if (!is_sqlite($pdo)) {
        $key = unpack('J', hash('sha256', "$kind $subject", true))[1] & PHP_INT_MAX;
        $pdo->prepare('SELECT pg_advisory_xact_lock(?)')->execute([$key]);
    }
    $row = fetch_one('SELECT COUNT(*) AS n FROM attempts WHERE kind = ? AND subject = ? AND at > ?',
                     [$kind, $subject, time() - throttle_window_s()], $pdo);
    return (int)$row['n'] < $limit;
}

/** Inside a write: records one attempt of a subject and forgets its attempts older than the window. */
function record_attempt(PDO $pdo, string $kind, string $subject): void {
    if (!throttling()) return;
    $now = time();
    $pdo->prepare('INSERT INTO attempts (kind, subject, at) VALUES (?, ?, ?)')->execute([$kind, $subject, $now]);
    $pdo->prepare('DELETE FROM attempts WHERE kind = ? AND subject = ? AND at <= ?')
        ->execute([$kind, $subject, $now - throttle_window_s()]);
}

/** The subjects a password guess counts against: the client address, and the account from it. */
function guess_subjects(string $username): array {
    $address = client_address();
    return [['login', $address, LOGIN_FAILURES_PER_ADDRESS],
            ['login-account', strtolower($username) . ' ' . $address, LOGIN_FAILURES_PER_ACCOUNT_AND_ADDRESS]];
}

/** Refuses with 429 a password check for an account whose guesses from here are used up. */
function throttle_guesses(string $username): void {
    foreach (guess_subjects($username) as [$kind, $subject, $limit]) throttle($kind, $subject, $limit);
}

/**
 * A wrong password (at sign-in or as the old one of a change): recorded and checked in one
 * transaction. Within the limit it is answered 401 with `$message`; past it, 429, as every
 * guess that arrived together with others beyond the limit.
 */
function refuse_wrong_password(string $username, string $message): never {
    $left = write(function (PDO $pdo) use ($username) {
        $left = true;
        foreach (guess_subjects($username) as [$kind, $subject, $limit]) {
            $left = attempts_left($pdo, $kind, $subject, $limit) && $left;
            record_attempt($pdo, $kind, $subject);
        }
        return $left;
    });
    if (!$left) refuse('Troppi tentativi. Riprova tra qualche minuto.', 429);
    refuse($message, 401);
}

/** Inside a write: whether the guesses from here at an account still allow a correct password. */
function guesses_left(PDO $pdo, string $username): bool {
    $left = true;
    foreach (guess_subjects($username) as [$kind, $subject, $limit]) {
        $left = attempts_left($pdo, $kind, $subject, $limit) && $left;
    }
    return $left;
}
