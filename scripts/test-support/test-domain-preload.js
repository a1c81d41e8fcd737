// Loaded into the storage emulator with --require: names under the test
// domain resolve to loopback, so the emulator can fetch a copy source that
// is addressed by its production URL form.
const dns = require('dns');
const suffix = '.' + (process.env.QV_TEST_DOMAIN || 'quorvend.test');
const originalLookup = dns.lookup;
dns.lookup = function lookup(hostname, options, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = {};
  }
  if (typeof hostname === 'string' && (hostname.endsWith(suffix) || hostname === suffix.slice(1))) {
    const opts = typeof options === 'number' ? { family: options } : options || {};
    if (opts.all) return process.nextTick(callback, null, [{ address: '127.0.0.1', family: 4 }]);
    return process.nextTick(callback, null, '127.0.0.1', 4);
  }
  return originalLookup.call(this, hostname, options, callback);
};

// The production URL forms imply port 443; the emulator listens on a free
// port of its own. Connections to the test domain on 443 go there instead.
const tls = require('tls');
const redirectPort = process.env.QV_TEST_REDIRECT_443_TO;
if (redirectPort) {
  const originalConnect = tls.connect;
  tls.connect = function connect(...args) {
    const options = args.find((a) => a && typeof a === 'object');
    if (options) {
      const host = options.host || options.servername || '';
      const port = Number(options.port || 443);
      if (port === 443 && (host.endsWith(suffix) || host === suffix.slice(1))) options.port = Number(redirectPort);
    }
    return originalConnect.apply(this, args);
  };
}
