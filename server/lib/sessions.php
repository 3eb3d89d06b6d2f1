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
    $now = time();
    $row = fetch_one('SELECT u.id, u.username, s.last_used FROM sessions s JOIN users u ON u.id = s.user_id
                      WHERE s.token_hash = ?', [token_hash($token)]);
    if (!$row || (int)$row['last_used'] < $now - SESSION_TTL_S) {
        refuse('Sessione non valida. Accedi di nuovo.', 401);
    }
    // Once a minute is enough to keep a session alive; it spares a write on most requests.
    if ((int)$row['last_used'] < $now - 60) {
        write(fn(PDO $pdo) => $pdo->prepare('UPDATE sessions SET last_used = ? WHERE token_hash = ?')
            ->execute([$now, token_hash($token)]));
    }
    return ['id' => (int)$row['id'], 'username' => $row['username']];
}
