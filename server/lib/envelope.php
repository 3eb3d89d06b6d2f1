<?php
// The answer envelope, the request's method and its form fields.
declare(strict_types=1);

/** Sends the answer envelope and ends the script. */
function respond(array $fields, int $http_status = 200): never {
    http_response_code($http_status);
    header('Content-Type: application/json; charset=utf-8');
    header('Cache-Control: no-store');
    echo json_encode($fields, JSON_UNESCAPED_UNICODE | JSON_UNESCAPED_SLASHES);
    exit;
}

function refuse(string $message, int $http_status = 400): never {
    respond(['status' => 'error', 'message' => $message], $http_status);
}

/** No envelope: the launcher reads this as no answer and keeps the player's session. */
function unavailable(string $why): never {
    error_log('tandrel: ' . $why);
    http_response_code(503);
    header('Content-Type: text/plain; charset=utf-8');
    header('Retry-After: 5');
    echo "Servizio temporaneamente non disponibile.\n";
    exit(PHP_SAPI === 'cli' ? 1 : 0);
}

function require_method(string $method): void {
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== $method) {
        header('Allow: ' . $method);
        refuse('Metodo non consentito.', 405);
    }
}

/** A form field as text; arrays and missing fields read as the empty text. Too long or holding a
 *  NUL, the whole request is refused. */
function field(string $name): string {
    $value = $_POST[$name] ?? '';
    if (!is_string($value)) return '';
    if (strlen($value) > (FIELD_LIMITS[$name] ?? 256) || str_contains($value, "\0")) {
        refuse('Dati non validi.', 400);
    }
    return $value;
}
