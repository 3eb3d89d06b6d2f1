<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

$user = begin('POST', signed_in: true);
$row = fetch_one('SELECT seconds FROM playtime WHERE user_id = ? AND game_id = ?', [$user['id'], field('game_id')]);
respond(['status' => 'success', 'playtime' => $row ? (int)$row['seconds'] : 0]);
