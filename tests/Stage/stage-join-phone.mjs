// One phone for the stage's join test: opens the join link exactly as read off the program's QR
// code, joins, prints "JOINED" and stays in the room until its standard input closes.
// Argument: the join link.
import { launchPhones, join } from '../web/attendee-phones.mjs';

const [url] = process.argv.slice(2);
const phones = await launchPhones();
let code = 1;
try {
  const phone = await phones.phone({ url }, null, 'en-GB');
  await join(phone, 'Lena', { avatar: 'fox' });
  console.log('JOINED');
  process.stdin.resume();
  await new Promise((done) => process.stdin.on('end', done));
  if (phone.errors.length) console.log(`PAGE ERRORS ${phone.errors.join('; ')}`);
  code = phone.errors.length ? 1 : 0;
} catch (e) {
  console.log(`FAILED ${e && e.stack ? e.stack : e}`);
} finally {
  await phones.close();
}
process.exit(code);
