<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

require_method('POST');
$user = require_user();
$game_id = field('game_id');
if (!valid_game_id($game_id)) refuse('Gioco non valido.');
set_presence($user['id'], 'online', $game_id);
tick_playtime($user['id'], $game_id);
respond(['status' => 'success']);
