<?php
// Games and playtime: which ids may earn time, presence and the play clock.
declare(strict_types=1);

// The launcher's rule for game ids: 1 to 100 bytes of ASCII letters, digits, space, "-", "." and
// "_", no "..", not ending with a space or a dot.
function valid_game_id(string $id): bool {
    return preg_match('/^[A-Za-z0-9 ._-]{1,100}$/D', $id) === 1 && !str_contains($id, '..')
        && !str_ends_with($id, ' ') && !str_ends_with($id, '.');
}

const MAX_CATALOGUE_BYTES = 64 * 1024 * 1024;

function catalogue_file(): string {
    return data_dir() . '/www/games.json';
}

/** The ids a catalogue file publishes, or null when it gives none to go by. */
function read_catalogue_ids(string $file): ?array {
    if (!is_file($file) || filesize($file) > MAX_CATALOGUE_BYTES) return null;
    $games = json_decode((string)file_get_contents($file), true, 64);
    if (!is_array($games)) return null;
    $ids = [];
    foreach ($games as $game) {
        if (is_array($game) && is_string($game['id'] ?? null)) $ids[$game['id']] = true;
    }
    return $ids;
}

/** Whether the published catalogue lists a game id; null when there is none to go by. */
function published(string $id): ?bool {
    if (live_state()) return live_published($id);
    static $ids = false;
    if ($ids === false) $ids = read_catalogue_ids(catalogue_file());
    return $ids === null ? null : isset($ids[$id]);
}

/** A game id that may earn playtime: valid and published. Without a published catalogue no id
 *  may, unless the operator allows any valid id (TANDREL_CREDIT_UNPUBLISHED=on). */
function creditable_game_id(string $id): bool {
    if (!valid_game_id($id)) return false;
    return published($id) ?? getenv('TANDREL_CREDIT_UNPUBLISHED') === 'on';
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

/** A heartbeat of the player in a game (see tick_playtime), kept where the live state is. */
function record_heartbeat(int $user_id, string $game_id): void {
    if (live_state()) {
        live_heartbeat($user_id, $game_id);
        return;
    }
    write(fn(PDO $pdo) => tick_playtime($pdo, $user_id, $game_id));
}

/** The player's reported status; an online one with a game starts that game's clock. */
function record_status(int $user_id, string $status, string $game_id): void {
    if (live_state()) {
        live_status($user_id, $status, $game_id);
        return;
    }
    write(function (PDO $pdo) use ($user_id, $status, $game_id) {
        set_presence($pdo, $user_id, $status, $game_id, $game_id !== '' ? time() : null);
        if ($game_id !== '') start_playtime_clock($pdo, $user_id, $game_id);
    });
}

function online_count(): int {
    if (live_state()) return live_online_count();
    $row = fetch_one("SELECT COUNT(*) AS n FROM presence WHERE status = 'online' AND updated_at >= ?", [time() - ONLINE_WINDOW_S]);
    return (int)$row['n'];
}

function played_seconds(int $user_id, string $game_id): int {
    if (live_state()) return live_played_seconds($user_id, $game_id);
    $row = fetch_one('SELECT seconds FROM playtime WHERE user_id = ? AND game_id = ?', [$user_id, $game_id]);
    return $row ? (int)$row['seconds'] : 0;
}
