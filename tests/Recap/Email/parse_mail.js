// Reads one message from stdin with mailparser and prints what a mail client would show.
const { simpleParser } = require('mailparser');

let input = Buffer.alloc(0);
process.stdin.on('data', (d) => { input = Buffer.concat([input, d]); }).on('end', async () => {
  const mail = await simpleParser(input);
  process.stdout.write(JSON.stringify({
    subject: mail.subject,
    from: mail.from && mail.from.value[0],
    to: mail.to && mail.to.value[0].address,
    text: mail.text,
    html: mail.html,
    language: mail.headers.get('content-language'),
    list: mail.headers.get('list'),
    date: mail.date && mail.date.toISOString(),
    messageId: mail.messageId,
  }));
});
