<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

$user = begin('POST', signed_in: true);
$status = field('status');
if ($status !== 'online' && $status !== 'offline') refuse('Stato non valido.');
$game_id = $status === 'online' ? field('game_id') : '';
if ($game_id !== '' && !creditable_game_id($game_id)) refuse('Gioco non valido.');
write(function (PDO $pdo) use ($user, $status, $game_id) {
    // A game that starts takes the player's time from here on.
    set_presence($pdo, $user['id'], $status, $game_id, $game_id !== '' ? time() : null);
    if ($game_id !== '') start_playtime_clock($pdo, $user['id'], $game_id);
});
respond(['status' => 'success']);
