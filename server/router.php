<?php
// Front controller for PHP's built-in server: the scripts under /api/, and the published files
// (catalogue, manifests, packages) from DATADIR/www.
declare(strict_types=1);

$raw_path = parse_url($_SERVER['REQUEST_URI'] ?? '', PHP_URL_PATH);
$path = is_string($raw_path) ? rawurldecode($raw_path) : null;

// An optional request log (method and path, one line each), for tests and debugging. The path is
// escaped, so that a request cannot write lines of its own.
$request_log = getenv('TANDREL_REQUEST_LOG');
if ($request_log !== false && $request_log !== '') {
    $shown = addcslashes((string)($path ?? $_SERVER['REQUEST_URI'] ?? ''), "\0..\37\177..\377\\");
    file_put_contents($request_log, $_SERVER['REQUEST_METHOD'] . ' ' . $shown . "\n", FILE_APPEND | LOCK_EX);
}

if ($path === null || str_contains($path, "\0")) {
    http_response_code(400);
    header('Content-Type: application/json; charset=utf-8');
    echo json_encode(['status' => 'error', 'message' => 'Richiesta non valida.']);
    return true;
}

if (preg_match('#^/api/([a-z_]+\.php)$#D', $path, $m)) {
    $script = __DIR__ . '/api/' . $m[1];
    if (is_file($script)) {
        require $script;
        return true;
    }
}

const MIME_TYPES = [
    'json' => 'application/json', 'zip' => 'application/zip', 'png' => 'image/png',
    'jpg' => 'image/jpeg', 'jpeg' => 'image/jpeg', 'webp' => 'image/webp', 'svg' => 'image/svg+xml',
    'html' => 'text/html; charset=utf-8', 'txt' => 'text/plain; charset=utf-8', 'exe' => 'application/octet-stream',
];

$data = getenv('TANDREL_DATA_DIR') ?: __DIR__ . '/data';
$root = realpath($data . '/www');
$file = $root === false ? false : realpath($root . $path);
// Only regular files inside the published folder; ".." or links out of it are not found.
if ($file === false || !str_starts_with($file, $root . DIRECTORY_SEPARATOR) || !is_file($file)
    || !in_array($_SERVER['REQUEST_METHOD'], ['GET', 'HEAD'], true)) {
    http_response_code(404);
    header('Content-Type: text/plain; charset=utf-8');
    echo "404 Not Found\n";
    return true;
}
$ext = strtolower(pathinfo($file, PATHINFO_EXTENSION));
$size = filesize($file);
header('Content-Type: ' . (MIME_TYPES[$ext] ?? 'application/octet-stream'));
header('Accept-Ranges: bytes');

// One range of bytes ("first-last", "first-" or "-suffix"), as static servers answer it; several
// ranges, or a header that is not a valid one, are answered with the whole file.
$first = 0;
$last = $size - 1;
$range = $_SERVER['HTTP_RANGE'] ?? null;
if (is_string($range) && preg_match('/^bytes=(\d{0,19})-(\d{0,19})$/D', trim($range), $m)
    && ($m[1] !== '' || $m[2] !== '') && ($m[1] === '' || $m[2] === '' || (int)$m[2] >= (int)$m[1])) {
    if ($m[1] === '') {
        $first = max(0, $size - (int)$m[2]);
        $satisfiable = (int)$m[2] > 0 && $size > 0;
    } else {
        $first = (int)$m[1];
        if ($m[2] !== '') $last = min($last, (int)$m[2]);
        $satisfiable = $first < $size;
    }
    if (!$satisfiable) {
        http_response_code(416);
        header('Content-Range: bytes */' . $size);
        header('Content-Length: 0');
        return true;
    }
    http_response_code(206);
    header("Content-Range: bytes $first-$last/$size");
}
header('Content-Length: ' . ($last - $first + 1));
if ($_SERVER['REQUEST_METHOD'] !== 'GET' || $size === 0) return true;
$in = fopen($file, 'rb');
if ($in === false) return true;
fseek($in, $first);
for ($left = $last - $first + 1; $left > 0 && !feof($in);) {
    $block = fread($in, min($left, 1 << 20));
    if ($block === false || $block === '') break;
    echo $block;
    $left -= strlen($block);
}
fclose($in);
return true;
