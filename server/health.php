<?php
// Answers the load balancer's health check: this node's nginx and php-fpm serve requests.
header('Content-Type: text/plain');
header('Cache-Control: no-store');
echo "ok\n";
