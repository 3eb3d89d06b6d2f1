<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

$user = begin('POST', signed_in: true);
$game_id = field('game_id');
if (!creditable_game_id($game_id)) refuse('Gioco non valido.');
record_heartbeat($user['id'], $game_id);
respond(['status' => 'success']);
