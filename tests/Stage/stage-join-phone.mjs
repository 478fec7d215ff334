// One phone for the stage's join test: opens the join link exactly as read off the program's QR
// code, joins, prints "JOINED" and stays in the room until its standard input closes.
// Argument: the join link.
import { runPhoneScript, join } from '../web/attendee-phones.mjs';

const [url] = process.argv.slice(2);
await runPhoneScript(async (phones) => {
  const phone = await phones.phone({ url }, null, 'en-GB');
  await join(phone, 'Lena', { avatar: 'fox' });
  console.log('JOINED');
  process.stdin.resume();
  await new Promise((done) => process.stdin.on('end', done));
  return phone;
});
