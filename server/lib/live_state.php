<?php
// Live state in Redis, for a service of several nodes (TANDREL_REDIS names Redis's socket):
// presence, the play clocks, playtime credited but not yet in the database, and a cache of
// sessions. A heartbeat then costs one Redis call and no database write; the credits reach the
// database in batches (server/flush-playtime). Without TANDREL_REDIS all of this lives in the
// database.
declare(strict_types=1);

const SESSION_CACHE_S = 300;      // a cached session is read again from the database after this
const SESSION_REFRESH_S = 3600;   // how stale a session's last use may be in the database
const LIVE_KEY_TTL_S = 3600;      // presence and clocks of players gone this long are forgotten

// Credits by "user:game" waiting for the next batch; the batch being written, with its id; and a
// counter that moves whenever credits go from waiting to being written.
const PENDING_KEY = 'playtime:pending';
const FLUSHING_KEY = 'playtime:flushing';
const FLUSHING_ID_KEY = 'playtime:flushing-id';
const FLUSH_GENERATION_KEY = 'playtime:generation';
const ONLINE_KEY = 'presence:online';   // user id -> time of their last report, while online

function live_state(): bool {
    $socket = getenv('TANDREL_REDIS');
    return $socket !== false && $socket !== '';
}

function redis(): Redis {
    static $redis = null;
    if ($redis !== null) return $redis;
    $connection = new Redis();
    try {
        // One connection per worker, kept between requests.
        $connection->pconnect((string)getenv('TANDREL_REDIS'), 0, 1.0);
        $connection->setOption(Redis::OPT_READ_TIMEOUT, 2.0);
    } catch (RedisException $e) {
        throw new ServiceUnavailable('redis unreachable: ' . $e->getMessage(), 0, $e);
    }
    return $redis = $connection;
}

/** Runs a Lua script by its digest, sending it whole only when Redis does not know it yet. */
function redis_script(string $script, array $keys, array $args): mixed {
    $redis = redis();
    $result = $redis->evalSha(sha1($script), [...$keys, ...$args], count($keys));
    if ($result === false && str_starts_with((string)$redis->getLastError(), 'NOSCRIPT')) {
        $redis->clearLastError();
        $result = $redis->eval($script, [...$keys, ...$args], count($keys));
    }
    $error = $redis->getLastError();
    if ($error !== null) {
        $redis->clearLastError();
        throw new RuntimeException('redis script: ' . $error);
    }
    return $result;
}

function presence_key(int $user_id): string { return "presence:$user_id"; }
function clock_key(int $user_id): string { return "clock:$user_id"; }
function credit_field(int $user_id, string $game_id): string { return "$user_id:$game_id"; }

// KEYS: presence, clock, online set, pending credits. ARGV: user, game, now, online window, cap.
// The same rules as the database's play clock, in one step per player.
const HEARTBEAT_SCRIPT = <<<'LUA'
local now = tonumber(ARGV[3])
local last = tonumber(redis.call('HGET', KEYS[2], ARGV[2]))
local played = tonumber(redis.call('HGET', KEYS[1], 'played')) or 0
local credit = 0
if last and now - last <= tonumber(ARGV[4]) then
    local gap = now - math.max(last, played)
    if gap > 0 then credit = math.min(gap, tonumber(ARGV[5])) end
end
if credit > 0 then redis.call('HINCRBY', KEYS[4], ARGV[1] .. ':' .. ARGV[2], credit) end
redis.call('HSET', KEYS[2], ARGV[2], now)
redis.call('HSET', KEYS[1], 'status', 'online', 'game', ARGV[2], 'updated', now, 'played', now)
redis.call('ZADD', KEYS[3], now, ARGV[1])
redis.call('EXPIRE', KEYS[1], ARGV[6])
redis.call('EXPIRE', KEYS[2], ARGV[6])
return credit
LUA;

// KEYS: presence, clock, online set. ARGV: user, status, game, now, ttl. A game that starts takes
// the player's time from here on.
const STATUS_SCRIPT = <<<'LUA'
redis.call('HSET', KEYS[1], 'status', ARGV[2], 'game', ARGV[3], 'updated', ARGV[4])
if ARGV[2] == 'online' then
    redis.call('ZADD', KEYS[3], ARGV[4], ARGV[1])
else
    redis.call('ZREM', KEYS[3], ARGV[1])
end
if ARGV[3] ~= '' then
    redis.call('HSET', KEYS[1], 'played', ARGV[4])
    redis.call('HSET', KEYS[2], ARGV[3], ARGV[4])
    redis.call('EXPIRE', KEYS[2], ARGV[5])
end
redis.call('EXPIRE', KEYS[1], ARGV[5])
return 1
LUA;

function live_heartbeat(int $user_id, string $game_id): void {
    redis_script(HEARTBEAT_SCRIPT, [presence_key($user_id), clock_key($user_id), ONLINE_KEY, PENDING_KEY],
                 [$user_id, $game_id, time(), ONLINE_WINDOW_S, HEARTBEAT_CAP_S, LIVE_KEY_TTL_S]);
}

function live_status(int $user_id, string $status, string $game_id): void {
    redis_script(STATUS_SCRIPT, [presence_key($user_id), clock_key($user_id), ONLINE_KEY],
                 [$user_id, $status, $game_id, time(), LIVE_KEY_TTL_S]);
}

/** Players whose last report is within the online window: a count on a sorted set, no scan. */
function live_online_count(): int {
    return (int)redis()->zCount(ONLINE_KEY, (string)(time() - ONLINE_WINDOW_S), '+inf');
}

/**
 * Seconds played: those in the database, plus those waiting in Redis, plus those of a batch
 * being written that the database does not hold yet. Read again if a batch left the waiting
 * credits meanwhile, so that no second is counted twice or missed.
 */
function live_played_seconds(int $user_id, string $game_id): int {
    $field = credit_field($user_id, $game_id);
    for ($attempt = 1; ; ++$attempt) {
        [$generation, $pending, $flushing, $batch] = redis()->multi()
            ->get(FLUSH_GENERATION_KEY)->hGet(PENDING_KEY, $field)->hGet(FLUSHING_KEY, $field)
            ->get(FLUSHING_ID_KEY)->exec();
        $row = fetch_one('SELECT COALESCE((SELECT seconds FROM playtime WHERE user_id = ? AND game_id = ?), 0) AS seconds,
                                 EXISTS (SELECT 1 FROM playtime_batches WHERE id = ?) AS applied',
                         [$user_id, $game_id, is_string($batch) ? $batch : '']);
        if (redis()->get(FLUSH_GENERATION_KEY) === $generation || $attempt >= 3) {
            $in_batch = ($flushing !== false && !$row['applied']) ? (int)$flushing : 0;
            return (int)$row['seconds'] + (int)$pending + $in_batch;
        }
    }
}

// KEYS: the catalogue's set of ids. ARGV: a game id. -1 while the set is not there.
const PUBLISHED_SCRIPT = <<<'LUA'
if redis.call('EXISTS', KEYS[1]) == 0 then return -1 end
return redis.call('SISMEMBER', KEYS[1], ARGV[1])
LUA;

/**
 * Whether the published catalogue lists a game id (null when there is none to go by), from the
 * set of its ids kept in Redis under the file's identity (inode, size, time): a heartbeat asks one
 * question instead of reading and decoding the whole catalogue. A catalogue published anew is a
 * new file, so a new set; an old one expires within the hour.
 */
function live_published(string $id): ?bool {
    $file = catalogue_file();
    $stat = @stat($file);
    if ($stat === false || ($stat['mode'] & 0170000) !== 0100000 || $stat['size'] > MAX_CATALOGUE_BYTES) return null;
    $key = "catalogue:{$stat['ino']}:{$stat['size']}:{$stat['mtime']}";
    $found = (int)redis_script(PUBLISHED_SCRIPT, [$key], [$id]);
    if ($found >= 0) return $found === 1;
    $ids = read_catalogue_ids($file);
    if ($ids === null) return null;
    // The empty text, never a game id, keeps the set of a catalogue without games.
    redis()->multi()->sAdd($key, '', ...array_map('strval', array_keys($ids)))->expire($key, 3600)->exec();
    return isset($ids[$id]);
}

function session_cache_key(string $token_hash): string { return "session:$token_hash"; }

/** A cached session: ['id', 'username', 'last_used'], 'revoked', or null when not cached. */
function cached_session(string $token_hash): array|string|null {
    $value = redis()->get(session_cache_key($token_hash));
    if ($value === false) return null;
    if ($value === '-') return 'revoked';
    $session = json_decode($value, true);
    return is_array($session) ? $session : null;
}

/** Caches a session read from the database, unless it was revoked meanwhile (`$replace` for a
 *  session this request has just refreshed). */
function cache_session(string $token_hash, array $session, bool $replace = false): void {
    $options = $replace ? ['XX', 'EX' => SESSION_CACHE_S] : ['NX', 'EX' => SESSION_CACHE_S];
    redis()->set(session_cache_key($token_hash), json_encode($session), $options);
}

/** Ends cached sessions at once: a marker stays as long as a cached copy could, so that a node
 *  that read the session just before cannot cache it again. */
function revoke_cached_sessions(array $token_hashes): void {
    if (!$token_hashes) return;
    $pipe = redis()->pipeline();
    foreach ($token_hashes as $hash) $pipe->set(session_cache_key($hash), '-', ['EX' => SESSION_CACHE_S]);
    $pipe->exec();
}
