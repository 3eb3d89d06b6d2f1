<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

$user = begin('POST', signed_in: true);
respond(['status' => 'success', 'playtime' => played_seconds($user['id'], field('game_id'))]);
