<?php
// Shared by every script: the service's pieces, the handling of faults and the first checks of a
// request. A script starts with one line: `$user = begin('POST', signed_in: true);`.
declare(strict_types=1);

require __DIR__ . '/config.php';
require __DIR__ . '/database.php';
require __DIR__ . '/envelope.php';
require __DIR__ . '/sessions.php';
require __DIR__ . '/throttle.php';
require __DIR__ . '/playtime.php';
require __DIR__ . '/live_state.php';

set_exception_handler(function (Throwable $e): void {
    if (is_transient($e)) unavailable($e->getMessage());
    if ($e instanceof ValueError) refuse('Richiesta non valida.', 400);
    // Not an envelope either: an unexpected fault must never read as a refusal of the session.
    error_log('tandrel: ' . $e->getMessage());
    http_response_code(500);
    header('Content-Type: text/plain; charset=utf-8');
    echo "Errore interno del server.\n";
});

if (PHP_SAPI !== 'cli' && (int)($_SERVER['CONTENT_LENGTH'] ?? 0) > MAX_BODY_BYTES) {
    refuse('Richiesta troppo grande.', 413);
}

/** The first checks of every script: the method, and with `signed_in` the session, whose user it
 *  gives. */
function begin(string $method, bool $signed_in = false): ?array {
    require_method($method);
    return $signed_in ? require_user() : null;
}
