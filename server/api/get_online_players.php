<?php
declare(strict_types=1);
require __DIR__ . '/../lib/bootstrap.php';

begin('GET');
respond(['status' => 'success', 'online_players' => online_count()]);
