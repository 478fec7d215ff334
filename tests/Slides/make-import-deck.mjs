// Writes a PowerPoint deck with pptxgenjs for the deck import tests:
//   node make-import-deck.mjs <out.pptx> <video.mp4> <picture.png> [4:3]
// Slides: a title slide with notes, a bulleted slide with levels and notes, a hidden slide, a
// slide with a video, a table with merged cells, a chart and a picture.
import pptxgen from "pptxgenjs";

const [out, video, picture, shape] = process.argv.slice(2);
const pres = new pptxgen();
pres.layout = shape === "4:3" ? "LAYOUT_4x3" : "LAYOUT_16x9";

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

const table = pres.addSlide();
table.addText("Results", { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 32 });
table.addTable(
  [
    [{ text: "Both columns", options: { colspan: 2 } }, "C"],
    ["a1", "b1", { text: "two rows", options: { rowspan: 2 } }],
    ["a2", "b2"],
  ],
  { x: 0.5, y: 1.3, w: 8, fontSize: 18, border: { type: "solid", pt: 1, color: "666666" } },
);

const chart = pres.addSlide();
chart.addText("Growth", { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 32 });
chart.addChart(pres.charts.BAR, [{ name: "Users", labels: ["2024", "2025", "2026"], values: [3, 7, 12] }], {
  x: 1, y: 1.2, w: 7, h: 3.5,
});

const pic = pres.addSlide();
pic.addText("A picture", { x: 0.5, y: 0.3, w: 9, h: 0.8, fontSize: 32 });
pic.addImage({ path: picture, x: 2, y: 1.3, w: 4, h: 3 });

await pres.writeFile({ fileName: out });
