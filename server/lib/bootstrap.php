<?php
// Shared by every script: configuration, the database, the answer envelope and sessions.
declare(strict_types=1);

const ONLINE_WINDOW_S = 180;   // a player is online while their last report is this recent
const HEARTBEAT_CAP_S = 90;    // most playtime one heartbeat can credit
const SESSION_TTL_S = 30 * 24 * 3600;

function data_dir(): string {
    $dir = getenv('TANDREL_DATA_DIR');
    return ($dir !== false && $dir !== '') ? $dir : __DIR__ . '/../data';
}

function db(): PDO {
    static $pdo = null;
    if ($pdo !== null) return $pdo;
    $dsn = getenv('TANDREL_DB_DSN');
    if ($dsn === false || $dsn === '') {
        @mkdir(data_dir(), 0700, true);
        $dsn = 'sqlite:' . data_dir() . '/tandrel.sqlite';
    }
    $user = getenv('TANDREL_DB_USER') ?: null;
    $pass = getenv('TANDREL_DB_PASSWORD') ?: null;
    $pdo = new PDO($dsn, $user, $pass, [
        PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION,
        PDO::ATTR_DEFAULT_FETCH_MODE => PDO::FETCH_ASSOC,
        PDO::ATTR_EMULATE_PREPARES => false,
    ]);
    if ($pdo->getAttribute(PDO::ATTR_DRIVER_NAME) === 'sqlite') {
        $pdo->exec('PRAGMA journal_mode = WAL');
        $pdo->exec('PRAGMA busy_timeout = 5000');
        $pdo->exec('PRAGMA foreign_keys = ON');
    }
    create_schema($pdo);
    return $pdo;
}

function create_schema(PDO $pdo): void {
    $id = $pdo->getAttribute(PDO::ATTR_DRIVER_NAME) === 'pgsql'
        ? 'BIGSERIAL PRIMARY KEY' : 'INTEGER PRIMARY KEY AUTOINCREMENT';
    $pdo->exec("CREATE TABLE IF NOT EXISTS users (
        id $id,
        username TEXT NOT NULL,
        username_key TEXT NOT NULL UNIQUE,
        email TEXT,
        password_hash TEXT NOT NULL,
        hwid TEXT,
        created_at BIGINT NOT NULL)");
    $pdo->exec("CREATE TABLE IF NOT EXISTS sessions (
        token_hash TEXT PRIMARY KEY,
        user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        hwid TEXT,
        created_at BIGINT NOT NULL,
        last_used BIGINT NOT NULL)");
    $pdo->exec("CREATE TABLE IF NOT EXISTS presence (
        user_id BIGINT PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
        status TEXT NOT NULL,
        game_id TEXT NOT NULL DEFAULT '',
        updated_at BIGINT NOT NULL)");
    $pdo->exec("CREATE TABLE IF NOT EXISTS playtime (
        user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        game_id TEXT NOT NULL,
        seconds BIGINT NOT NULL DEFAULT 0,
        last_tick BIGINT,
        PRIMARY KEY (user_id, game_id))");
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

function require_method(string $method): void {
    if (($_SERVER['REQUEST_METHOD'] ?? '') !== $method) {
        header('Allow: ' . $method);
        refuse('Metodo non consentito.', 405);
    }
}

/** A form field as text; arrays and missing fields read as the empty text. */
function field(string $name): string {
    $value = $_POST[$name] ?? '';
    return is_string($value) ? $value : '';
}

function token_hash(string $token): string {
    return hash('sha256', $token);
}

/** The user of a valid session token, or a refusal. Refreshes the session's last use. */
function require_user(): array {
    $token = field('token');
    if ($token === '') refuse('Sessione non valida. Accedi di nuovo.', 401);
    $now = time();
    $stmt = db()->prepare('SELECT u.id, u.username, s.last_used FROM sessions s JOIN users u ON u.id = s.user_id
                           WHERE s.token_hash = ?');
    $stmt->execute([token_hash($token)]);
    $row = $stmt->fetch();
    if (!$row || (int)$row['last_used'] < $now - SESSION_TTL_S) {
        refuse('Sessione non valida. Accedi di nuovo.', 401);
    }
    db()->prepare('UPDATE sessions SET last_used = ? WHERE token_hash = ?')->execute([$now, token_hash($token)]);
    return ['id' => (int)$row['id'], 'username' => $row['username']];
}

// The launcher's rule for game ids: 1 to 100 bytes of ASCII letters, digits, space, "-", "." and
// "_", no "..", not ending with a space or a dot.
function valid_game_id(string $id): bool {
    return preg_match('/^[A-Za-z0-9 ._-]{1,100}$/D', $id) === 1 && !str_contains($id, '..')
        && !str_ends_with($id, ' ') && !str_ends_with($id, '.');
}

function set_presence(int $user_id, string $status, string $game_id): void {
    db()->prepare('INSERT INTO presence (user_id, status, game_id, updated_at) VALUES (?, ?, ?, ?)
                   ON CONFLICT (user_id) DO UPDATE SET status = excluded.status, game_id = excluded.game_id,
                   updated_at = excluded.updated_at')
        ->execute([$user_id, $status, $game_id, time()]);
}

/**
 * Credits the time since the previous sign of life in the same game, at most HEARTBEAT_CAP_S;
 * a gap longer than the online window means a new session and credits nothing.
 */
function tick_playtime(int $user_id, string $game_id): void {
    $now = time();
    $pdo = db();
    $pdo->beginTransaction();
    $stmt = $pdo->prepare('SELECT last_tick FROM playtime WHERE user_id = ? AND game_id = ?');
    $stmt->execute([$user_id, $game_id]);
    $row = $stmt->fetch();
    $credit = 0;
    if ($row && $row['last_tick'] !== null) {
        $gap = $now - (int)$row['last_tick'];
        if ($gap > 0 && $gap <= ONLINE_WINDOW_S) $credit = min($gap, HEARTBEAT_CAP_S);
    }
    $pdo->prepare('INSERT INTO playtime (user_id, game_id, seconds, last_tick) VALUES (?, ?, ?, ?)
                   ON CONFLICT (user_id, game_id) DO UPDATE SET seconds = playtime.seconds + excluded.seconds,
                   last_tick = excluded.last_tick')
        ->execute([$user_id, $game_id, $credit, $now]);
    $pdo->commit();
}

/** Marks the start of a play session: the next heartbeat credits the time from here. */
function start_playtime_clock(int $user_id, string $game_id): void {
    db()->prepare('INSERT INTO playtime (user_id, game_id, seconds, last_tick) VALUES (?, ?, 0, ?)
                   ON CONFLICT (user_id, game_id) DO UPDATE SET last_tick = excluded.last_tick')
        ->execute([$user_id, $game_id, time()]);
}

set_exception_handler(function (Throwable $e): void {
    error_log('tandrel: ' . $e->getMessage());
    respond(['status' => 'error', 'message' => 'Errore interno del server. Riprova piu tardi.'], 500);
});
