<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

$user = begin('POST', signed_in: true);
$status = field('status');
if ($status !== 'online' && $status !== 'offline') refuse('Stato non valido.');
$game_id = $status === 'online' ? field('game_id') : '';
if ($game_id !== '' && !creditable_game_id($game_id)) refuse('Gioco non valido.');
record_status($user['id'], $status, $game_id);
respond(['status' => 'success']);
