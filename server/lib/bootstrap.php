<?php
// Shared by every script: configuration, the database, the answer envelope, sessions, limits and
// throttling.
declare(strict_types=1);

const ONLINE_WINDOW_S = 180;   // a player is online while their last report is this recent
const HEARTBEAT_CAP_S = 90;    // most playtime one heartbeat can credit
const SESSION_TTL_S = 30 * 24 * 3600;
const MAX_BODY_BYTES = 65536;  // no form of ours comes near it
// Longest accepted value of each form field, in bytes.
const FIELD_LIMITS = [
    'username' => 50, 'password' => 72, 'old_password' => 72, 'new_password' => 72, 'email' => 255,
    'hwid' => 128, 'token' => 128, 'game_id' => 100, 'status' => 16,
];
// Within the throttle window: failed sign-ins per client address, per account from one address,
// and registrations per address.
const LOGIN_FAILURES_PER_ADDRESS = 20;
const LOGIN_FAILURES_PER_ACCOUNT_AND_ADDRESS = 5;
const REGISTRATIONS_PER_ADDRESS = 5;
const BUSY_RETRIES = 3;

/** The database cannot be used just now: answered 503 without an envelope, never as a refusal. */
final class ServiceUnavailable extends RuntimeException {}

function data_dir(): string {
    $dir = getenv('TANDREL_DATA_DIR');
    return ($dir !== false && $dir !== '') ? $dir : __DIR__ . '/../data';
}

function sqlite_path(): string {
    return data_dir() . '/tandrel.sqlite';
}

function throttle_window_s(): int {
    $value = getenv('TANDREL_THROTTLE_WINDOW_S');
    return ($value !== false && ctype_digit($value)) ? max(1, (int)$value) : 900;
}

function connect(): PDO {
    $dsn = getenv('TANDREL_DB_DSN');
    if ($dsn === false || $dsn === '') {
        // The database and the journals SQLite makes beside it are the service's alone.
        umask(0077);
        @mkdir(data_dir(), 0700, true);
        $dsn = 'sqlite:' . sqlite_path();
    }
    $user = getenv('TANDREL_DB_USER') ?: null;
    $pass = getenv('TANDREL_DB_PASSWORD') ?: null;
    // A server database keeps one connection per worker: opening one costs more than most requests.
    $persistent = !str_starts_with($dsn, 'sqlite:');
    try {
        $pdo = new PDO($dsn, $user, $pass, [
            PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
            PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
            PDO::ATTR_EMULATE_PREPARES => false,
            PDO::ATTR_PERSISTENT => $persistent,
        ]);
        // A request that ended abruptly must not leave its transaction to the next one.
        if ($persistent && $pdo->inTransaction()) $pdo->rollBack();
    } catch (PDOException $e) {
        throw new ServiceUnavailable('database unreachable: ' . $e->getMessage(), 0, $e);
    }
    if (is_sqlite($pdo)) {
        // Before anything else: every statement waits for a lock instead of failing at once.
        $pdo->exec('PRAGMA busy_timeout = 1500');
        $pdo->exec('PRAGMA foreign_keys = ON');
    }
    return $pdo;
}

function db(): PDO {
    static $pdo = null;
    return $pdo ??= connect();
}

/**
 * The first row a query gives, or null, with the statement closed at once: a statement left open
 * keeps SQLite's read snapshot, and a write after it then fails at once instead of waiting.
 */
function fetch_one(string $sql, array $params, ?PDO $pdo = null): ?array {
    $stmt = ($pdo ?? db())->prepare($sql);
    $stmt->execute($params);
    $row = $stmt->fetch();
    $stmt->closeCursor();
    return $row === false ? null : $row;
}

function is_sqlite(PDO $pdo): bool {
    return $pdo->getAttribute(PDO::ATTR_DRIVER_NAME) === 'sqlite';
}

/** A fault that goes away by itself: a busy or locked database, a lost connection, a deadlock. */
function is_transient(Throwable $e): bool {
    if ($e instanceof ServiceUnavailable) return true;
    if (!$e instanceof PDOException) return false;
    $state = (string)($e->errorInfo[0] ?? $e->getCode());
    $driver_code = (int)($e->errorInfo[1] ?? 0);
    return in_array($driver_code, [5, 6], true)                       // SQLite: busy, locked
        || str_contains($e->getMessage(), 'database is locked')
        || in_array($state, ['40001', '40P01', '55P03', '57P01', '57P03'], true)
        || str_starts_with($state, '08');                             // PostgreSQL: connection
}

/**
 * Runs one writing transaction, holding the write lock from its start (SQLite's BEGIN IMMEDIATE),
 * and tries a busy transaction again a few times before giving up with ServiceUnavailable.
 */
function write(callable $work): mixed {
    $pdo = db();
    for ($attempt = 1; ; ++$attempt) {
        try {
            if (is_sqlite($pdo)) {
                $pdo->exec('BEGIN IMMEDIATE');
            } else {
                $pdo->beginTransaction();
            }
            $result = $work($pdo);
            if (is_sqlite($pdo)) {
                $pdo->exec('COMMIT');
            } else {
                $pdo->commit();
            }
            return $result;
        } catch (Throwable $e) {
            try {
                if (is_sqlite($pdo)) {
                    $pdo->exec('ROLLBACK');
                } elseif ($pdo->inTransaction()) {
                    $pdo->rollBack();
                }
            } catch (Throwable) {
                // nothing was open
            }
            if (!is_transient($e)) throw $e;
            if ($attempt >= BUSY_RETRIES) throw new ServiceUnavailable('database busy: ' . $e->getMessage(), 0, $e);
            usleep(20000 * $attempt + random_int(0, 20000));
        }
    }
}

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
    exit;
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

// The launcher's rule for game ids: 1 to 100 bytes of ASCII letters, digits, space, "-", "." and
// "_", no "..", not ending with a space or a dot.
function valid_game_id(string $id): bool {
    return preg_match('/^[A-Za-z0-9 ._-]{1,100}$/D', $id) === 1 && !str_contains($id, '..')
        && !str_ends_with($id, ' ') && !str_ends_with($id, '.');
}

/** The ids of the published catalogue, or null when there is none to go by. */
function catalogue_ids(): ?array {
    static $ids = false;
    if ($ids !== false) return $ids;
    $ids = null;
    $file = data_dir() . '/www/games.json';
    if (is_file($file) && filesize($file) <= 64 * 1024 * 1024) {
        $games = json_decode((string)file_get_contents($file), true, 64);
        if (is_array($games)) {
            $ids = [];
            foreach ($games as $game) {
                if (is_array($game) && is_string($game['id'] ?? null)) $ids[$game['id']] = true;
            }
        }
    }
    return $ids;
}

/** A game id that may earn playtime: valid and published. Without a published catalogue no id
 *  may, unless the operator allows any valid id (TANDREL_CREDIT_UNPUBLISHED=on). */
function creditable_game_id(string $id): bool {
    if (!valid_game_id($id)) return false;
    $ids = catalogue_ids();
    if ($ids === null) return getenv('TANDREL_CREDIT_UNPUBLISHED') === 'on';
    return isset($ids[$id]);
}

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

/** The player's presence; `$played_at`, when given, is the last time any of their games earned
 *  playtime (games reported together share it). */
function set_presence(PDO $pdo, int $user_id, string $status, string $game_id, ?int $played_at = null): void {
    $pdo->prepare('INSERT INTO presence (user_id, status, game_id, updated_at, played_at) VALUES (?, ?, ?, ?, ?)
                   ON CONFLICT (user_id) DO UPDATE SET status = excluded.status, game_id = excluded.game_id,
                   updated_at = excluded.updated_at, played_at = COALESCE(excluded.played_at, presence.played_at)')
        ->execute([$user_id, $status, $game_id, time(), $played_at]);
}

/**
 * A heartbeat: the player is online in the game, which is credited the time since the previous
 * sign of life in it, at most HEARTBEAT_CAP_S; a gap longer than the online window means a new
 * session and credits nothing. A player is in one game at a time: time already credited to any of
 * their games is not credited again, so games reported together share the elapsed time and the
 * last one reported wins. On PostgreSQL the player's presence row is locked first, so that their
 * heartbeats are counted one after the other.
 */
function tick_playtime(PDO $pdo, int $user_id, string $game_id): void {
    $now = time();
    $lock = is_sqlite($pdo) ? '' : ' FOR UPDATE OF p';
    $row = fetch_one("SELECT p.played_at, t.last_tick FROM presence p
                      LEFT JOIN playtime t ON t.user_id = p.user_id AND t.game_id = ?
                      WHERE p.user_id = ?$lock", [$game_id, $user_id], $pdo);
    $credit = 0;
    if ($row && $row['last_tick'] !== null && $now - (int)$row['last_tick'] <= ONLINE_WINDOW_S) {
        $gap = $now - max((int)$row['last_tick'], (int)($row['played_at'] ?? 0));
        if ($gap > 0) $credit = min($gap, HEARTBEAT_CAP_S);
    }
    $pdo->prepare('INSERT INTO playtime (user_id, game_id, seconds, last_tick) VALUES (?, ?, ?, ?)
                   ON CONFLICT (user_id, game_id) DO UPDATE SET seconds = playtime.seconds + excluded.seconds,
                   last_tick = excluded.last_tick')
        ->execute([$user_id, $game_id, $credit, $now]);
    set_presence($pdo, $user_id, 'online', $game_id, $now);
}

/** Marks the start of a play session: the next heartbeat credits the time from here. */
function start_playtime_clock(PDO $pdo, int $user_id, string $game_id): void {
    $pdo->prepare('INSERT INTO playtime (user_id, game_id, seconds, last_tick) VALUES (?, ?, 0, ?)
                   ON CONFLICT (user_id, game_id) DO UPDATE SET last_tick = excluded.last_tick')
        ->execute([$user_id, $game_id, time()]);
}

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
