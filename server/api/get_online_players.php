<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

begin('GET');
$row = fetch_one("SELECT COUNT(*) AS n FROM presence WHERE status = 'online' AND updated_at >= ?", [time() - ONLINE_WINDOW_S]);
respond(['status' => 'success', 'online_players' => (int)$row['n']]);
