// Writes a PowerPoint deck with pptxgenjs for the deck import tests: node make-pptx.mjs <out.pptx> <video.mp4>
// Slides: a title slide with notes, a bulleted slide with levels and notes, a hidden slide, a
// slide with a video, a 4:3 deck is not made here (the office-free tests cover layouts).
import pptxgen from "pptxgenjs";

const [out, video] = process.argv.slice(2);
const pres = new pptxgen();
pres.layout = "LAYOUT_16x9";

const title = pres.addSlide();
title.addText("Deck import on Linux", { x: 0.5, y: 1.0, w: 9, h: 1.2, fontSize: 40, bold: true, placeholder: "title" });
title.addText("Slides, notes and videos", { x: 0.5, y: 2.4, w: 9, h: 0.8, fontSize: 24 });
title.addNotes("Welcome everyone");

const bullets = pres.addSlide();
bullets.addText("What it keeps", { x: 0.5, y: 0.3, w: 9, h: 0.9, fontSize: 36, bold: true });
bullets.addText(
  [
    { text: "Titles from the package", options: { bullet: true } },
    { text: "Speaker notes", options: { bullet: true } },
    { text: "even nested ones", options: { bullet: true, indentLevel: 1 } },
  ],
  { x: 0.5, y: 1.4, w: 9, h: 3, fontSize: 24 },
);
bullets.addNotes("Mention the notes");

const hidden = pres.addSlide();
hidden.hidden = true;
hidden.addText("Backup slide", { x: 0.5, y: 0.5, w: 9, h: 1, fontSize: 36 });

const withVideo = pres.addSlide();
withVideo.addText("A video", { x: 0.5, y: 0.3, w: 9, h: 0.9, fontSize: 36 });
withVideo.addMedia({ type: "video", path: video, x: 1, y: 1.5, w: 4, h: 2.25 });

await pres.writeFile({ fileName: out });
