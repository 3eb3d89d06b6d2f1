<?php
// Configuration: limits, the data folder and the settings read from the environment.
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
