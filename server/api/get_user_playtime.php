<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

require_method('POST');
$user = require_user();
$stmt = db()->prepare('SELECT seconds FROM playtime WHERE user_id = ? AND game_id = ?');
$stmt->execute([$user['id'], field('game_id')]);
$row = $stmt->fetch();
respond(['status' => 'success', 'playtime' => $row ? (int)$row['seconds'] : 0]);
