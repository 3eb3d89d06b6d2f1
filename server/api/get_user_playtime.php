<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

require_method('POST');
$user = require_user();
$row = fetch_one('SELECT seconds FROM playtime WHERE user_id = ? AND game_id = ?', [$user['id'], field('game_id')]);
respond(['status' => 'success', 'playtime' => $row ? (int)$row['seconds'] : 0]);
