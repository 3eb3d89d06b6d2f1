<?php
// The database: one connection per request (per worker on a server database), reads that close
// their statement, and writing transactions tried again while the database is busy.
declare(strict_types=1);

/** The database cannot be used just now: answered 503 without an envelope, never as a refusal. */
final class ServiceUnavailable extends RuntimeException {}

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
        ] + ($persistent ? [
            // Each statement in one round trip, with no prepared statement left on the server:
            // a pool in front of PostgreSQL (PgBouncer) hands each transaction to any connection.
            PDO::PGSQL_ATTR_DISABLE_PREPARES => true,
        ] : []));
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

/** A fault that goes away by itself: a busy or locked database, a lost connection, a deadlock,
 *  Redis out of reach. */
function is_transient(Throwable $e): bool {
    if ($e instanceof ServiceUnavailable || $e instanceof RedisException) return true;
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
