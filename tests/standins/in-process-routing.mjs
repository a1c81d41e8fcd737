// Routes this Node process's own HTTPS connections to the test host names
// (port 443) to the local stand-in servers and trusts the run's test CA for
// them, for code that runs in the test process itself: page modules under
// Vitest (happy-dom's fetch and Node's fetch both open their connections
// through tls.connect), or a fake backend calling the identity stand-in.
// Connections to any other host are left alone.
import tls from 'node:tls';

// `routes`: host name -> local port. Answers the function that undoes it.
export function routeTestHostsInProcess({ routes, ca }) {
  const table = new Map(Object.entries(routes).filter(([, port]) => port).map(([n, p]) => [n.toLowerCase(), p]));
  const original = tls.connect;
  tls.connect = function connect(...args) {
    const options = args[0];
    if (options && typeof options === 'object' && !Array.isArray(options)) {
      const name = String(options.servername || options.host || '').toLowerCase();
      const port = Number(options.port ?? 443);
      if (port === 443 && table.has(name)) {
        args[0] = { ...options, host: '127.0.0.1', port: table.get(name), servername: name, ca: [...tls.rootCertificates, ca] };
      }
    }
    return original.apply(this, args);
  };
  return () => {
    tls.connect = original;
  };
}
