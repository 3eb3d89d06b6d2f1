<?php
// Sessions: the client's address and the signed-in user of a token.
declare(strict_types=1);

function client_address(): string {
    return (string)($_SERVER['REMOTE_ADDR'] ?? '');
}

function token_hash(string $token): string {
    return hash('sha256', $token);
}

/** The user of a valid session token, or a refusal. Refreshes the session's last use. */
function require_user(): array {
    $token = field('token');
    if ($token === '') refuse('Sessione non valida. Accedi di nuovo.', 401);
    $hash = token_hash($token);
    $now = time();
    $cached = live_state() ? cached_session($hash) : null;
    if ($cached === 'revoked') refuse('Sessione non valida. Accedi di nuovo.', 401);
    $row = $cached ?? fetch_one('SELECT u.id, u.username, s.last_used FROM sessions s JOIN users u ON u.id = s.user_id
                                 WHERE s.token_hash = ?', [$hash]);
    if (!$row || (int)$row['last_used'] < $now - SESSION_TTL_S) {
        refuse('Sessione non valida. Accedi di nuovo.', 401);
    }
    $session = ['id' => (int)$row['id'], 'username' => $row['username'], 'last_used' => (int)$row['last_used']];
    // Refreshed once a minute, or with the live state once an hour: a session lives for a month,
    // and most requests then write nothing.
    $refreshed = false;
    if ($session['last_used'] < $now - (live_state() ? SESSION_REFRESH_S : 60)) {
        write(fn(PDO $pdo) => $pdo->prepare('UPDATE sessions SET last_used = ? WHERE token_hash = ?')
            ->execute([$now, $hash]));
        $session['last_used'] = $now;
        $refreshed = true;
    }
    if (live_state() && ($cached === null || $refreshed)) cache_session($hash, $session, replace: $cached !== null);
    return ['id' => $session['id'], 'username' => $session['username']];
}
