// Signs the request described on stdin with the aws4 package, at the given time, and prints the
// Authorization header: the independent signer our own is checked against.
const aws4 = require('aws4');

let input = '';
process.stdin.on('data', (d) => { input += d; }).on('end', () => {
  const r = JSON.parse(input);
  const opts = {
    host: r.host, path: r.path, method: r.method, service: r.service, region: r.region,
    headers: r.headers, body: r.body, doNotModifyHeaders: true,
  };
  if (r.port) opts.port = r.port;
  const signer = new aws4.RequestSigner(opts, {
    accessKeyId: r.accessKey, secretAccessKey: r.secretKey, sessionToken: r.sessionToken,
  });
  signer.datetime = r.date;
  signer.sign();
  process.stdout.write(JSON.stringify({ authorization: opts.headers.Authorization }));
});
