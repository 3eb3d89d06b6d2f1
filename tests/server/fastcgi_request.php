<?php
// Sends one FastCGI request straight to a php-fpm socket, as any local program could, and prints
// what the worker wrote on its output (headers and body). Exit 3 when the socket cannot be opened.
// Usage: php fastcgi_request.php SOCKET SCRIPT-FILENAME BODY [NAME=VALUE]...
// A parameter's value may hold "\n" for the line breaks of several PHP settings.
declare(strict_types=1);

[, $socket, $script, $body] = $argv;
$params = [
    'GATEWAY_INTERFACE' => 'FastCGI/1.0',
    'REQUEST_METHOD' => 'POST',
    'SCRIPT_FILENAME' => $script,
    'SCRIPT_NAME' => '/api/' . basename($script),
    'REQUEST_URI' => '/api/' . basename($script),
    'SERVER_PROTOCOL' => 'HTTP/1.1',
    'REMOTE_ADDR' => '127.0.0.1',
    'CONTENT_TYPE' => 'application/x-www-form-urlencoded',
    'CONTENT_LENGTH' => (string)strlen($body),
];
foreach (array_slice($argv, 4) as $pair) {
    [$name, $value] = explode('=', $pair, 2);
    $params[$name] = str_replace('\n', "\n", $value);
}

$connection = @stream_socket_client('unix://' . $socket, $errno, $error, 5);
if ($connection === false) {
    fwrite(STDERR, "refused: $error\n");
    exit(3);
}

function record(int $type, string $content): string {
    return pack('CCnnCx', 1, $type, 1, strlen($content), 0) . $content;
}
function length(int $n): string {
    return $n < 128 ? chr($n) : pack('N', $n | 0x80000000);
}

$pairs = '';
foreach ($params as $name => $value) $pairs .= length(strlen($name)) . length(strlen($value)) . $name . $value;
$out = record(1, pack('nCx5', 1, 0));  // BEGIN_REQUEST, responder, close when done
foreach (str_split($pairs, 65535) as $chunk) $out .= record(4, $chunk);
$out .= record(4, '');
if ($body !== '') $out .= record(5, $body);
$out .= record(5, '');
fwrite($connection, $out);

/** Exactly $n bytes of the answer, or null when the worker hangs up first. */
function read_exactly($connection, int $n): ?string {
    $data = '';
    while (strlen($data) < $n) {
        $piece = fread($connection, $n - strlen($data));
        if ($piece === false || $piece === '') return null;
        $data .= $piece;
    }
    return $data;
}

$answer = '';
while (($header = read_exactly($connection, 8)) !== null) {
    $h = unpack('Cversion/Ctype/nid/nlength/Cpadding', $header);
    $content = read_exactly($connection, $h['length'] + $h['padding']);
    if ($content === null || $h['type'] === 3) break;  // END_REQUEST
    if ($h['type'] === 6) $answer .= substr($content, 0, $h['length']);  // STDOUT
}
echo $answer;
