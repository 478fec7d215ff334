// Writes a PowerPoint deck with pptxgenjs for the office-free import tests and the benchmark.
// Usage: node make-pptx.mjs <out.pptx> showcase|four-three|master|bench50
import PptxGenJS from 'pptxgenjs';
import zlib from 'node:zlib';

const [out, kind] = process.argv.slice(2);

// A 64 x 32 PNG: left half red, right half blue (no image library needed).
function png() {
  const w = 64, h = 32;
  const raw = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) {
    raw[y * (w * 3 + 1)] = 0;
    for (let x = 0; x < w; x++) {
      const o = y * (w * 3 + 1) + 1 + x * 3;
      raw[o] = x < w / 2 ? 220 : 20; raw[o + 1] = 30; raw[o + 2] = x < w / 2 ? 30 : 200;
    }
  }
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => { let c = 0xffffffff; for (const b of buf) c = crcTable[(c ^ b) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const td = Buffer.concat([Buffer.from(type), data]);
    const c = Buffer.alloc(4); c.writeUInt32BE(crc(td));
    return Buffer.concat([len, td, c]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 2;
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]).toString('base64');
}

const pres = new PptxGenJS();
pres.theme = { headFontFace: 'DejaVu Sans', bodyFontFace: 'DejaVu Sans' };
const image = 'image/png;base64,' + png();

function showcase(p) {
  let s = p.addSlide();
  s.background = { color: '1F3A5F' };
  s.addText('Office-free import', { x: 0.5, y: 1.8, w: 9, h: 1.2, fontSize: 44, bold: true, color: 'FFFFFF', align: 'center' });
  s.addText('Drawn from the package itself', { x: 0.5, y: 3.1, w: 9, h: 0.6, fontSize: 22, color: 'C8D6E5', align: 'center' });

  s = p.addSlide();
  s.addText('Agenda', { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 36, bold: true, color: '1F3A5F' });
  s.addText([
    { text: 'Why decks matter', options: { bullet: true, indentLevel: 0 } },
    { text: 'Projectors and phones', options: { bullet: true, indentLevel: 1 } },
    { text: 'Numbered step', options: { bullet: { type: 'number' }, indentLevel: 0 } },
    { text: 'Another step', options: { bullet: { type: 'number' }, indentLevel: 0 } },
  ], { x: 0.7, y: 1.3, w: 8.5, h: 3.5, fontSize: 24, color: '222222', valign: 'top' });
  s.addNotes('Open with the story about the projector.');

  s = p.addSlide();
  s.hidden = true;
  s.addText('Hidden backup slide', { x: 1, y: 1, w: 8, h: 1, fontSize: 30 });

  s = p.addSlide();
  s.addText('Results table', { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 32, bold: true });
  s.addTable([
    [{ text: 'Quarter', options: { bold: true, fill: { color: 'DDE6F0' } } }, { text: 'Numbers', options: { colspan: 2, bold: true, fill: { color: 'DDE6F0' } } }],
    [{ text: 'Q1', options: { rowspan: 2 } }, 'Sales', '120'],
    ['Costs', '80'],
  ], { x: 0.5, y: 1.3, w: 9, colW: [3, 3, 3], fontSize: 18, border: { type: 'solid', pt: 1, color: '556677' } });

  s = p.addSlide();
  s.addText('A chart', { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 32, bold: true });
  s.addChart(p.ChartType.bar, [{ name: 'Sales', labels: ['A', 'B', 'C'], values: [3, 5, 2] }], { x: 1, y: 1.3, w: 8, h: 4 });

  s = p.addSlide();
  s.addText('Shapes and a picture', { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 32, bold: true });
  s.addImage({ data: image, x: 0.5, y: 1.3, w: 4, h: 2 });
  s.addShape(p.ShapeType.rect, { x: 5, y: 1.3, w: 1.5, h: 1, fill: { color: '2E86AB' }, line: { color: '114466', width: 2 } });
  s.addShape(p.ShapeType.ellipse, { x: 7, y: 1.3, w: 1.5, h: 1, fill: { color: 'F6AE2D' } });
  s.addShape(p.ShapeType.triangle, { x: 5, y: 2.8, w: 1.5, h: 1.2, fill: { color: 'E84855' } });
  s.addShape(p.ShapeType.rightArrow, { x: 7, y: 2.8, w: 2, h: 1, fill: { color: '3BB273' } });
  s.addShape(p.ShapeType.line, { x: 0.5, y: 4.6, w: 9, h: 0, line: { color: '333333', width: 3, dashType: 'dash' } });
  s.addShape(p.ShapeType.roundRect, { x: 0.5, y: 3.6, w: 4, h: 0.8, fill: { color: 'EEEEEE' }, rectRadius: 0.2 });
  s.addText('Rounded box', { x: 0.5, y: 3.6, w: 4, h: 0.8, fontSize: 18, align: 'center', color: '333333' });

  s = p.addSlide();
  s.addText('A video', { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 32, bold: true });
  s.addMedia({ type: 'video', data: 'video/mp4;base64,' + Buffer.from('not really a film').toString('base64'), extn: 'mp4',
    x: 1, y: 1.5, w: 4, h: 2.25 });
}

if (kind === 'showcase') {
  pres.layout = 'LAYOUT_16x9';
  showcase(pres);
} else if (kind === 'four-three') {
  pres.layout = 'LAYOUT_4x3';
  const s = pres.addSlide();
  s.addText('Four by three', { x: 0.5, y: 0.5, w: 9, h: 1, fontSize: 36, bold: true });
  s.addShape(pres.ShapeType.rect, { x: 0, y: 6.5, w: 10, h: 1, fill: { color: '2E86AB' } });
} else if (kind === 'master') {
  pres.layout = 'LAYOUT_16x9';
  pres.defineSlideMaster({
    title: 'BRAND',
    background: { color: 'F4F1EA' },
    objects: [
      { rect: { x: 0, y: 5.2, w: '100%', h: 0.425, fill: { color: '1F3A5F' } } },
      { text: { text: 'Quorvella talk', options: { x: 0.3, y: 5.22, w: 5, h: 0.4, color: 'FFFFFF', fontSize: 14 } } },
      { placeholder: { options: { name: 'title', type: 'title', x: 0.5, y: 0.3, w: 9, h: 0.9, fontSize: 34, color: '1F3A5F', bold: true }, text: '' } },
      { placeholder: { options: { name: 'body', type: 'body', x: 0.5, y: 1.4, w: 9, h: 3.5, fontSize: 22, color: '333333' }, text: '' } },
    ],
  });
  const s = pres.addSlide({ masterName: 'BRAND' });
  s.addText('Master title text', { placeholder: 'title' });
  s.addText([{ text: 'First from the layout', options: { bullet: true } }, { text: 'Second', options: { bullet: true, indentLevel: 1 } }],
    { placeholder: 'body' });
} else if (kind === 'bench50') {
  pres.layout = 'LAYOUT_16x9';
  for (let i = 0; i < 50; i++) {
    const s = pres.addSlide();
    s.addText('Slide ' + (i + 1), { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 32, bold: true });
    s.addText([
      { text: 'First point of slide ' + (i + 1), options: { bullet: true } },
      { text: 'Second point', options: { bullet: true, indentLevel: 1 } },
      { text: 'Third point', options: { bullet: true } },
    ], { x: 0.7, y: 1.3, w: 5, h: 3, fontSize: 22 });
    s.addImage({ data: image, x: 6, y: 1.3, w: 3.5, h: 1.75 });
    s.addShape(pres.ShapeType.rect, { x: 6, y: 3.4, w: 3.5, h: 1, fill: { color: '2E86AB' } });
    s.addNotes('Notes for slide ' + (i + 1));
  }
} else {
  console.error('unknown deck kind ' + kind);
  process.exit(2);
}

await pres.writeFile({ fileName: out });
