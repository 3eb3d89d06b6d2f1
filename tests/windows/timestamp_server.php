<?php
// A time-stamp authority for the signing test, served by `php -S 127.0.0.1:PORT`: the body of the
// request is an RFC 3161 query, answered by `openssl ts -reply` with the configuration named by
// TANDREL_TSA_CONFIG (its signer certificate and key).
$config = getenv('TANDREL_TSA_CONFIG');
$query = tempnam(sys_get_temp_dir(), 'tsq');
$reply = tempnam(sys_get_temp_dir(), 'tsr');
file_put_contents($query, file_get_contents('php://input'));
exec('openssl ts -reply -config ' . escapeshellarg($config) . ' -queryfile ' . escapeshellarg($query)
    . ' -out ' . escapeshellarg($reply) . ' 2>&1', $output, $status);
if ($status === 0 && filesize($reply) > 0) {
    header('Content-Type: application/timestamp-reply');
    readfile($reply);
} else {
    http_response_code(500);
    header('Content-Type: text/plain');
    echo implode("\n", $output), "\n";
}
unlink($query);
unlink($reply);
