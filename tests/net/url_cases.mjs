// Prints, as JSON, how the URL standard (Node's built-in URL) reads each address of the
// table below and of mechanical mutations of it. tests/net/url_test.cpp compares the
// app's own parser against this output; url_expected.json is a saved copy, regenerated
// with:  node tests/net/url_cases.mjs > tests/net/url_expected.json
const bases = [
  'http://127.0.0.1:1234/v1',
  'http://localhost:1234/v1',
  'http://localhost:1234',
  'http://[::1]:1234/v1',
  'http://127.1:1234/v1',
  'http://127.0.0.2:1234/v1',
  'http://0.0.0.0:1234/v1',
  'ftp://127.0.0.1/v1',
  'localhost:1234/v1',
  '127.0.0.1:1234/v1',
  'http://127.0.0.1:1234/v1?',
  'http://127.0.0.1:1234/v1#',
  'http://user@127.0.0.1:1234/v1',
  'http://user:pass@127.0.0.1:1234/v1',
  'http://:pass@127.0.0.1:1234/v1',
  'http://@127.0.0.1:1234/v1',
  'http://127.0.0.1:80/v1',
  'https://127.0.0.1:443/v1',
  'https://127.0.0.1:1234/v1',
  'http://127.0.0.1:1234/api/v1',
  'http://127.0.0.1:1234/a/../v1',
  'http://127.0.0.1:1234/./a/%2e%2E/v1',
  'http://LOCALHOST:1234/V1',
  'HTTP://127.0.0.1:1234/v1',
  'http://0x7f.1:1234/v1',
  'http://2130706433:1234/v1',
  'http://0177.0.0.1:1234/v1',
  'http://127.0.0.1.:1234/v1',
  'http://127.0.0.256:1234/v1',
  'http://1.2.3.4.5:1234/v1',
  'http://[0:0:0:0:0:0:0:1]:1234/v1',
  'http://[::ffff:127.0.0.1]:1234/v1',
  'http://[1:2:3:4:5:6:7:8]/v1',
  'http://[1::]/v1',
  'http://[::1/v1',
  'http://[::1%25eth0]:1234/v1',
  'http://[1:0:0:2::3:0]/',
  'http://127.0.0.1:65535/v1',
  'http://127.0.0.1:65536/v1',
  'http://127.0.0.1:12a4/v1',
  'http://127.0.0.1:/v1',
  'http://127.0.0.1:00001234/v1',
  'http:127.0.0.1:1234/v1',
  'http:/127.0.0.1:1234/v1',
  'http:\\\\127.0.0.1:1234\\v1',
  'http://exa mple.com/',
  'http://ex%41mple.com/',
  'http://ex%25ample.com/',
  'http://\u0441\u0430\u0439\u0442.\u0440\u0444/v1',
  'http://\uff4c\uff4f\uff43\uff41\uff4c\uff48\uff4f\uff53\uff54:1234/v1',
  'http://xn--nxasmq6b.com/',
  'http://a<b/',
  'http://a^b/',
  'http://a|b/',
  'http://example.com/a b/c"d<e>f`g{h}i^j',
  'http://example.com/?a b"c<d>e\'f',
  'http://example.com/#a b"c<d>e`f',
  'http://u s:p@ss@example.com/',
  'http://example.com/\u00e9?\u00e9#\u00e9',
  'mailto:someone@example.com',
  'data:text/plain,hi there',
  'foo://host:99/p?q#f',
  'foo://[::1]/',
  'foo:/a/../b',
  'file:///tmp/x',
  'file://localhost/tmp/x',
  'file://host/share',
  'file:///C|/dir',
  'http://',
  'http:///',
  'http://:1234/v1',
  '',
  '   ',
  'http://127.0.0.1:1234/v1/',
  'http://127.0.0.1:1234/v1///',
  'http://example.com:0/',
  'wss://example.com:443/',
  'ws://example.com:80/',
  'http://1.2.3.09/',
  'http://0x/',
  'http://0x100000000/',
  'http://4294967295/',
  'http://4294967296/',
  'http://1.16777215/',
  'http://foo.09/',
  'http://foo.0x4/',
];

const mutations = [
  (s) => s.toUpperCase(),
  (s) => `  ${s}\t`,
  (s) => s.replace('//', '//\n'),
  (s) => s.replace(':', '\t:'),
  (s) => s.replaceAll('/', '\\'),
  (s) => `${s}/`,
  (s) => `${s}?x=1`,
  (s) => `${s}#top`,
  (s) => s.replace('//', '//u:p@'),
  (s) => s.replace('//', '///'),
  (s) => s.replace('127.0.0.1', '127.000.000.001'),
  (s) => s.replace('127.0.0.1', '%31%32%37.0.0.1'),
  (s) => s.replace('1234', '01234'),
  (s) => s.replace('1234', '99999'),
  (s) => s.replace('localhost', 'localhost.'),
  (s) => s.replace('http', 'https'),
];

const cases = [];
const seen = new Set();
function add(input) {
  if (seen.has(input)) return;
  seen.add(input);
  let result;
  try {
    const u = new URL(input);
    result = {
      input, ok: true, href: u.href, protocol: u.protocol, username: u.username,
      password: u.password, hostname: u.hostname, port: u.port, pathname: u.pathname,
      search: u.search, hash: u.hash,
    };
  } catch {
    result = { input, ok: false };
  }
  cases.push(result);
}
for (const base of bases) {
  add(base);
  for (const mutate of mutations) add(mutate(base));
}
process.stdout.write(JSON.stringify(cases, null, 1) + '\n');
