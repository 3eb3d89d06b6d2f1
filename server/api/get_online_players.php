<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

require_method('GET');
$stmt = db()->prepare("SELECT COUNT(*) AS n FROM presence WHERE status = 'online' AND updated_at >= ?");
$stmt->execute([time() - ONLINE_WINDOW_S]);
respond(['status' => 'success', 'online_players' => (int)$stmt->fetch()['n']]);
