// The preview page: shows what the host drew and sends what the designer
// does. Every picture, value and layout check comes from the host; the
// page keeps only what the designer did (values set, sweeps, moves, their
// undo), so that a new worker can be given it again.
"use strict";

const token = document.querySelector('meta[name="preview-token"]').content;
const $ = (id) => document.getElementById(id);
const panel = $("panel");

// Read by the browser tests and the bench.
window.previewStats = { frames: 0, frame: 0, update: 0, version: 0, recorded: null };

let state = null;
let logNext = 1;
let zoom = 1;
let zoomChoice = "fit";

// --- what the designer did, kept over a worker's restart -----------------------

const kept = (() => {
  const stored = sessionStorage.getItem(`gaugehost-preview-${location.port}`);
  const empty = { values: {}, sweeps: {}, moves: {} };
  try { return stored ? { ...empty, ...JSON.parse(stored) } : empty; } catch { return empty; }
})();
function keep() {
  sessionStorage.setItem(`gaugehost-preview-${location.port}`, JSON.stringify(kept));
}

async function act(path, body, quiet) {
  let response;
  try {
    response = await fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Preview-Token": token },
      body: JSON.stringify(body || {}),
    });
  } catch (error) {
    showProblem(`${path}: no connection to the host`);
    return { error: "no connection" };
  }
  const reply = await response.json().catch(() => ({}));
  if (!response.ok) {
    if (!quiet) showProblem(reply.error || response.statusText);
    reply.refused = true;
    return reply;
  }
  remember(path, body || {}, reply);
  return reply;
}

// The last value set, with when: one set just before the worker ended is
// taken for its cause, and not given to the new worker.
let lastSet = null;
const kCauseMs = 3000;

function remember(path, body, reply) {
  if (path === "/api/set") { kept.values[body.token] = body.value; lastSet = { token: String(body.token), value: body.value, at: Date.now() }; }
  else if (path === "/api/drive") kept.values[reply.token] = reply.value;
  else if (path === "/api/sweep") kept.sweeps[body.token] = body;
  else if (path === "/api/stop-sweep") kept.sweeps = {};
  else if (path === "/api/move") {
    kept.moves[body.instance] = body;
    layout.sent[body.instance] = { place: { ...body }, at: Date.now() };
  }
  else if (path === "/api/save" || path === "/api/revert") kept.moves = {};
  else return;
  keep();
}

// Banners carry the time they came and can be dismissed.
const dismissed = new Set();
function clock(date) {
  return (date || new Date()).toLocaleTimeString([], { hour12: false });
}
function showProblem(text) {
  const line = document.createElement("div");
  line.className = "notice";
  line.append(text, stamp(clock()), dismissButton(() => line.remove()));
  $("banners").prepend(line);
  setTimeout(() => line.remove(), 15000);
}
function stamp(text) {
  const time = document.createElement("time");
  time.textContent = text;
  return time;
}
function dismissButton(onDismiss) {
  const button = document.createElement("button");
  button.className = "dismiss";
  button.textContent = "×";
  button.title = "Dismiss";
  button.onclick = onDismiss;
  return button;
}

// --- the picture -------------------------------------------------------------

// Each instance's picture is a tile the host drew, a canvas; tiles lie
// over one another in instance order (later on top), as the host lays them
// out. A changed tile's PNG is decoded off the page's thread
// (createImageBitmap) and painted as soon as its reply's pictures are all
// decoded (the browser shows it at its next frame; painting at an
// animation frame instead would add up to a frame's wait); the tile keeps
// the PNG it shows (`png`, read by the browser tests).
const painting = { tiles: new Map(), frame: 0, update: 0 };

async function tileLoop() {
  let frame = 0;
  // The next reply is asked for while the last one's pictures decode; one
  // reply's decoding at a time, in order.
  let decoding = Promise.resolve();
  for (;;) {
    try {
      const response = await fetch(`/api/tiles?after=${frame}`);
      if (!response.ok) throw new Error(response.statusText);
      const bytes = new Uint8Array(await response.arrayBuffer());
      const newline = bytes.indexOf(10);
      const head = JSON.parse(new TextDecoder().decode(bytes.subarray(0, newline)));
      const pictures = bytes.subarray(newline + 1);
      if (head.frame !== frame) {
        frame = head.frame;
        await decoding;
        decoding = showTiles(head, pictures);
      }
    } catch (error) {
      $("status").textContent = "no connection to the host";
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

function tileOf(instance) {
  let tile = panel.querySelector(`canvas.tile[data-instance="${instance}"]`);
  if (!tile) {
    tile = document.createElement("canvas");
    tile.className = "tile";
    tile.dataset.instance = instance;
    tile.width = tile.height = 0;
    panel.append(tile);
  }
  return tile;
}

async function showTiles(head, pictures) {
  const present = new Set();
  const decoding = [];
  for (const tile of head.tiles) {
    present.add(String(tile.instance));
    const canvas = tileOf(tile.instance);
    const place = { left: `${tile.x}px`, top: `${tile.y}px`, width: `${tile.width}px`,
                    height: `${tile.height}px`, zIndex: String(tile.instance) };
    for (const [key, value] of Object.entries(place)) {
      if (canvas.style[key] !== value) canvas.style[key] = value;
    }
    if (canvas.hidden !== !tile.drawn) canvas.hidden = !tile.drawn;
    if (tile.length > 0) {
      const png = new Blob([pictures.subarray(tile.offset, tile.offset + tile.length)],
                           { type: "image/png" });
      decoding.push(createImageBitmap(png, { colorSpaceConversion: "none", premultiplyAlpha: "none" })
        .then((bitmap) => {
          const older = painting.tiles.get(tile.instance);
          if (older) older.bitmap.close();
          painting.tiles.set(tile.instance, { bitmap, png, frame: tile.frame });
        })
        .catch(() => {}));
    }
  }
  panel.querySelectorAll("canvas.tile").forEach((c) => { if (!present.has(c.dataset.instance)) c.remove(); });
  await Promise.all(decoding);
  painting.frame = head.frame;
  painting.update = head.update;
  paintTiles();
}

function paintTiles() {
  for (const [instance, { bitmap, png, frame }] of painting.tiles) {
    const canvas = panel.querySelector(`canvas.tile[data-instance="${instance}"]`);
    if (canvas) {
      if (canvas.width !== bitmap.width) canvas.width = bitmap.width;
      if (canvas.height !== bitmap.height) canvas.height = bitmap.height;
      canvas.getContext("2d").drawImage(bitmap, 0, 0);
      canvas.png = png;
      canvas.dataset.frame = frame;
    }
    bitmap.close();
  }
  painting.tiles.clear();
  if (painting.frame !== previewStats.frame) {
    previewStats.frames += 1;
    previewStats.frame = painting.frame;
    previewStats.update = painting.update;
  }
}

// --- zoom ------------------------------------------------------------------------

function applyZoom() {
  if (!state) return;
  if (zoomChoice === "fit") {
    const room = Math.max(100, document.documentElement.clientWidth - 40);
    const tall = Math.max(200, window.innerHeight - 140);
    zoom = Math.min(1, room / state.width, tall / state.height);
    zoom = Math.max(0.1, Math.floor(zoom * 1000) / 1000);
  } else {
    zoom = Number(zoomChoice);
  }
  panel.style.transform = zoom === 1 ? "" : `scale(${zoom})`;
  panel.classList.toggle("magnified", zoom > 1);
  const sizer = $("panel-sizer");
  sizer.style.width = `${Math.ceil(state.width * zoom)}px`;
  sizer.style.height = `${Math.ceil(state.height * zoom)}px`;
  $("zoom-shown").textContent = `${Math.round(zoom * 1000) / 10} %`;
  for (const id of ["zoom-fit", "zoom-1", "zoom-2"]) $(id).classList.remove("on");
  $(zoomChoice === "fit" ? "zoom-fit" : zoomChoice === "1" ? "zoom-1" : "zoom-2").classList.add("on");
  drawLayout();
}
$("zoom-fit").onclick = () => { zoomChoice = "fit"; applyZoom(); };
$("zoom-1").onclick = () => { zoomChoice = "1"; applyZoom(); };
$("zoom-2").onclick = () => { zoomChoice = "2"; applyZoom(); };
window.addEventListener("resize", () => { if (zoomChoice === "fit") applyZoom(); });

// The instance and face pixel under a panel pixel, from the host's own
// layout and click areas; the topmost instance wins, as for a click.
function instanceAt(x, y) {
  if (!state) return null;
  let found = null;
  for (const instance of state.instances) {
    if (instance.state === "removed") continue;
    if (x >= instance.x && x < instance.x + instance.width &&
        y >= instance.y && y < instance.y + instance.height) found = instance;
  }
  return found;
}

function panelPixel(event) {
  const box = $("panel-sizer").getBoundingClientRect();
  return { x: Math.floor((event.clientX - box.left) / zoom),
           y: Math.floor((event.clientY - box.top) / zoom) };
}

function facePixel(instance, x, y) {
  return { x: Math.floor((x - instance.x) * instance.face_width / instance.width),
           y: Math.floor((y - instance.y) * instance.face_height / instance.height) };
}

function areaAt(instance, x, y) {
  const face = facePixel(instance, x, y);
  const index = instance.areas.findIndex((a) => face.x >= a.left && face.x < a.left + a.width &&
                                               face.y >= a.top && face.y < a.top + a.height);
  return index < 0 ? null : { index, ...instance.areas[index] };
}

// Mouse flags and cursor codes in words, for what gaugehost does with them.
function flagsInWords(text) {
  const flags = parseInt(text, 16);
  const words = [];
  if (flags & 0x20000000) words.push("primary button down");
  if (flags & 0x80000000) words.push("secondary button down");
  if (flags & 0x10000000) words.push("secondary button");
  return words.length ? words.join(", ") : "no button gaugehost sends";
}

function readout(event) {
  const { x, y } = panelPixel(event);
  const instance = instanceAt(x, y);
  let text = `panel (${x}, ${y})`;
  if (instance) {
    const face = facePixel(instance, x, y);
    const area = areaAt(instance, x, y);
    text += ` · #${instance.number} ${instance.gauge} · face (${face.x}, ${face.y})`;
    text += area ? ` · click area ${area.index}, flags ${area.flags} (${flagsInWords(area.flags)})`
                 : " · no click area";
  } else {
    text += " · bare panel";
  }
  $("readout").textContent = text;
  return { x, y, instance };
}

function magnify(event, x, y) {
  const canvas = $("magnifier");
  if (!$("magnify").checked) { canvas.hidden = true; return; }
  const scale = 8, side = canvas.width / scale;
  const context = canvas.getContext("2d");
  context.imageSmoothingEnabled = false;
  context.fillStyle = state ? state.background : "#000";
  context.fillRect(0, 0, canvas.width, canvas.height);
  const left = x - side / 2, top = y - side / 2;
  for (const tile of panel.querySelectorAll("canvas.tile")) {
    if (tile.hidden || !tile.width) continue;
    const ix = parseFloat(tile.style.left), iy = parseFloat(tile.style.top);
    context.drawImage(tile, (ix - left) * scale, (iy - top) * scale,
                      parseFloat(tile.style.width) * scale, parseFloat(tile.style.height) * scale);
  }
  context.strokeStyle = "#ff0";
  context.strokeRect(canvas.width / 2 - scale / 2, canvas.height / 2 - scale / 2, scale, scale);
  canvas.style.left = `${event.clientX + 24}px`;
  canvas.style.top = `${event.clientY + 24}px`;
  canvas.hidden = false;
}

$("panel-sizer").addEventListener("mousemove", (event) => {
  const { x, y, instance } = readout(event);
  magnify(event, x, y);
  markGauge(instance ? instance.number : null);
  if (layout.on) return;
  const area = instance ? areaAt(instance, x, y) : null;
  panel.classList.toggle("over-area", area !== null);
  const tip = $("tooltip");
  if (!instance) {
    tip.hidden = true;
    return;
  }
  let text = instance.tooltip || instance.gauge;
  text += ` (#${instance.number} ${instance.gauge})`;
  if (area) text += ` — click area, flags ${area.flags} (${flagsInWords(area.flags)}), cursor ${area.cursor}`;
  tip.textContent = text;
  tip.style.left = `${event.clientX + 14}px`;
  tip.style.top = `${event.clientY + 14}px`;
  tip.hidden = false;
});
$("panel-sizer").addEventListener("mouseleave", () => {
  $("tooltip").hidden = true;
  $("magnifier").hidden = true;
  markGauge(null);
});

panel.addEventListener("click", async (event) => {
  if (layout.on || stopped()) return;
  const { x, y } = panelPixel(event);
  const body = { x, y };
  if ($("flags-choice").value === "other") body.flags = $("flags").value.trim();
  const reply = await act("/api/click", body);
  if (reply.refused) return;
  $("click-result").textContent = reply.instance == null ? "bare panel: no gauge there"
    : reply.area == null ? `#${reply.instance}: no click area answers`
    : `#${reply.instance} mouse entry ${reply.area} (${reply.x}, ${reply.y}) flags ${reply.flags}: result ${reply.result}`;
});

// --- hover marks -------------------------------------------------------------

let marked = null;
function markGauge(number) {
  if (marked === number) return;
  marked = number;
  document.querySelectorAll("#variables tbody.marked").forEach((b) => b.classList.remove("marked"));
  const mark = $("mark") || (() => {
    const div = document.createElement("div");
    div.id = "mark";
    panel.append(div);
    return div;
  })();
  const instance = state && number ? state.instances.find((i) => i.number === number) : null;
  mark.hidden = !instance;
  if (!instance) return;
  Object.assign(mark.style, { left: `${instance.x}px`, top: `${instance.y}px`,
                              width: `${instance.width}px`, height: `${instance.height}px` });
  const group = document.querySelector(`#variables tbody[data-instance="${number}"]`);
  if (group) group.classList.add("marked");
}

// --- layout --------------------------------------------------------------------

const layout = { on: false, selected: null, drag: null, undo: [], redo: [], sending: false, queued: null,
                 sent: {} };
const kSnapPixels = 6;  // screen pixels

// Where a gauge is: as the page last moved it, until a state shows it
// there (a state already on its way may still show the old place), else
// as the host says.
const kMoveSettlesMs = 2000;
function placeOf(instance) {
  const host = { instance: instance.number, x: instance.x, y: instance.y, width: instance.width,
                 height: instance.height_given ? instance.height : null };
  const sent = layout.sent[instance.number];
  if (!sent) return host;
  const shown = sent.place.x === host.x && sent.place.y === host.y && sent.place.width === host.width;
  if (shown || Date.now() - sent.at > kMoveSettlesMs) { delete layout.sent[instance.number]; return host; }
  return { ...sent.place };
}

$("layout-mode").addEventListener("change", () => {
  layout.on = $("layout-mode").checked;
  $("layout-layer").hidden = !layout.on;
  panel.classList.toggle("laying-out", layout.on);
  if (!layout.on) layout.selected = null;
  drawLayout();
});

// One box per gauge, kept from one state to the next (only its place and
// selection change), so that a press on it is never lost to a redraw.
function drawLayout() {
  const layer = $("layout-layer");
  if (!layout.on || !state) { layer.querySelectorAll(".box").forEach((b) => b.remove()); showSelection(); return; }
  const present = new Set();
  for (const instance of state.instances) {
    if (instance.state === "removed") continue;
    present.add(String(instance.number));
    let box = layer.querySelector(`.box[data-instance="${instance.number}"]`);
    if (!box) {
      box = document.createElement("div");
      box.className = "box";
      box.dataset.instance = instance.number;
      for (const corner of ["nw", "ne", "sw", "se"]) {
        const handle = document.createElement("div");
        handle.className = `handle ${corner}`;
        handle.dataset.corner = corner;
        box.append(handle);
      }
      layer.append(box);
    }
    box.classList.toggle("selected", instance.number === layout.selected);
    // The dragged box is placed by the drag itself.
    if (!layout.drag || layout.drag.instance.number !== instance.number) {
      const p = placeOf(instance);
      setBox(box, { x: p.x, y: p.y, width: p.width, height: p.height ?? instance.height });
    }
  }
  layer.querySelectorAll(".box").forEach((b) => { if (!present.has(b.dataset.instance)) b.remove(); });
  showSelection();
}

function setBox(box, place) {
  Object.assign(box.style, { left: `${place.x * zoom}px`, top: `${place.y * zoom}px`,
                             width: `${place.width * zoom}px`, height: `${place.height * zoom}px` });
}

function showSelection(place) {
  const instance = state && layout.selected ? state.instances.find((i) => i.number === layout.selected) : null;
  if (!instance) { $("selection").textContent = layout.on ? "Layout: pick a gauge to move it" : ""; return; }
  const p = place || instance;
  $("selection").textContent = `#${instance.number} ${instance.gauge}: X ${p.x} Y ${p.y} W ${p.width} H ${p.height}` +
    ` (face ${instance.face_width} × ${instance.face_height}, panel file line ${instance.line})`;
}

// Edges and centres of the other gauges and of the panel, for snapping.
function snapLines(skip) {
  const xs = [0, state.width, state.width / 2], ys = [0, state.height, state.height / 2];
  for (const i of state.instances) {
    if (i.number === skip) continue;
    xs.push(i.x, i.x + i.width, i.x + i.width / 2);
    ys.push(i.y, i.y + i.height, i.y + i.height / 2);
  }
  return { xs, ys };
}

function snap(value, size, lines) {
  const reach = kSnapPixels / zoom;
  let best = null;
  for (const line of lines) {
    for (const offset of [0, size, size / 2]) {
      const distance = Math.abs(value + offset - line);
      if (distance <= reach && (best === null || distance < best.distance)) {
        best = { distance, value: Math.round(line - offset), line };
      }
    }
  }
  return best;
}

$("layout-layer").addEventListener("mousedown", (event) => {
  if (stopped()) return;
  // The arrow keys move the gauge picked, not the control last used.
  if (document.activeElement && document.activeElement !== document.body) document.activeElement.blur();
  const box = event.target.closest(".box");
  if (!box) { layout.selected = null; drawLayout(); return; }
  const number = Number(box.dataset.instance);
  const instance = state.instances.find((i) => i.number === number);
  if (layout.selected !== number) { layout.selected = number; drawLayout(); }
  layout.drag = { instance, corner: event.target.dataset.corner || null, box,
                  startX: event.clientX, startY: event.clientY, before: placeOf(instance),
                  place: { ...placeOf(instance), height: instance.height } };
  event.preventDefault();
});

window.addEventListener("mousemove", (event) => {
  const drag = layout.drag;
  if (!drag) return;
  const dx = Math.round((event.clientX - drag.startX) / zoom);
  const dy = Math.round((event.clientY - drag.startY) / zoom);
  const i = drag.instance;
  const place = { instance: i.number, x: i.x, y: i.y, width: i.width, height: i.height };
  const lines = snapLines(i.number);
  guides([]);
  if (!drag.corner) {
    place.x = i.x + dx;
    place.y = i.y + dy;
    const sx = snap(place.x, place.width, lines.xs), sy = snap(place.y, place.height, lines.ys);
    if (sx) place.x = sx.value;
    if (sy) place.y = sy.value;
    guides([sx && { x: sx.line }, sy && { y: sy.line }].filter(Boolean));
  } else {
    const west = drag.corner.includes("w"), north = drag.corner.includes("n");
    let width = Math.max(8, i.width + (west ? -dx : dx));
    let height = Math.max(8, i.height + (north ? -dy : dy));
    // The face's proportions unless Shift asks otherwise.
    const free = event.shiftKey || !i.face_width;
    if (!free) height = Math.max(1, Math.round(width * i.face_height / i.face_width));
    place.width = width;
    place.height = height;
    place.x = west ? i.x + i.width - width : i.x;
    place.y = north ? i.y + i.height - height : i.y;
    drag.free = free;
  }
  drag.place = place;
  setBox(drag.box, place);
  showSelection(place);
  sendMove(moveBody(drag));
});

function moveBody(drag) {
  const p = drag.place, i = drag.instance;
  // A line without HEIGHT keeps none while the proportions are the face's.
  const height = drag.corner && drag.free ? p.height
    : drag.corner ? (i.height_given ? p.height : null)
    : (i.height_given ? i.height : null);
  return { instance: i.number, x: p.x, y: p.y, width: p.width, height };
}

window.addEventListener("mouseup", async () => {
  const drag = layout.drag;
  if (!drag) return;
  layout.drag = null;
  guides([]);
  const after = moveBody(drag);
  const before = drag.before;
  if (after.x === before.x && after.y === before.y && after.width === before.width &&
      after.height === before.height) { drawLayout(); return; }
  await sendMove(after, true);
  pushUndo(before, after);
});

function guides(lines) {
  const layer = $("layout-layer");
  layer.querySelectorAll(".guide").forEach((g) => g.remove());
  for (const line of lines) {
    const g = document.createElement("div");
    g.className = "guide " + (line.x !== undefined ? "upright" : "level");
    if (line.x !== undefined) g.style.left = `${line.x * zoom}px`;
    else g.style.top = `${line.y * zoom}px`;
    layer.append(g);
  }
}

// One move in flight at a time; the newest waits, older ones are dropped.
async function sendMove(body, last) {
  if (layout.sending) { layout.queued = body; if (!last) return; }
  if (layout.sending && last) { while (layout.sending) await new Promise((r) => setTimeout(r, 10)); }
  layout.sending = true;
  await act("/api/move", body);
  layout.sending = false;
  if (layout.queued && !last) { const next = layout.queued; layout.queued = null; sendMove(next); }
  else layout.queued = null;
}

function pushUndo(before, after) {
  layout.undo.push({ before, after });
  layout.redo = [];
  showUndo();
}
function showUndo() {
  $("undo").disabled = layout.undo.length === 0 || stopped();
  $("redo").disabled = layout.redo.length === 0 || stopped();
}
async function undo() {
  const step = layout.undo.pop();
  if (!step) return;
  layout.redo.push(step);
  await act("/api/move", step.before);
  showUndo();
}
async function redo() {
  const step = layout.redo.pop();
  if (!step) return;
  layout.undo.push(step);
  await act("/api/move", step.after);
  showUndo();
}
$("undo").onclick = undo;
$("redo").onclick = redo;

document.addEventListener("keydown", async (event) => {
  if (event.target.matches("input:not([type=checkbox]), select, textarea")) return;
  const key = event.key.toLowerCase();
  if ((event.ctrlKey || event.metaKey) && key === "z") {
    event.preventDefault();
    event.shiftKey ? redo() : undo();
    return;
  }
  if ((event.ctrlKey || event.metaKey) && key === "y") { event.preventDefault(); redo(); return; }
  if (!layout.on || !layout.selected || stopped()) return;
  const steps = { arrowleft: [-1, 0], arrowright: [1, 0], arrowup: [0, -1], arrowdown: [0, 1] }[key];
  if (!steps) return;
  event.preventDefault();
  const instance = state.instances.find((i) => i.number === layout.selected);
  const by = event.shiftKey ? 10 : 1;
  const before = placeOf(instance);
  const after = { ...before, x: before.x + steps[0] * by, y: before.y + steps[1] * by };
  layout.sent[instance.number] = { place: { ...after }, at: Date.now() };
  const box = $("layout-layer").querySelector(`.box[data-instance="${instance.number}"]`);
  if (box) setBox(box, { ...after, height: instance.height });
  await act("/api/move", after);
  pushUndo(before, after);
});

$("add-gauge").onclick = async () => {
  // At the top left of what is in sight of the panel.
  const frame = $("panel-frame");
  const x = Math.round(frame.scrollLeft / zoom) + 10, y = Math.round(frame.scrollTop / zoom) + 10;
  const reply = await act("/api/add", { file: $("add-module").value, x, y });
  if (reply.refused) return;
  if (!layout.on) $("layout-mode").click();
  layout.selected = reply.instance;
};
$("remove-gauge").onclick = async () => {
  if (!layout.selected) return;
  const reply = await act("/api/remove", { instance: layout.selected });
  if (!reply.refused) layout.selected = null;
};

$("save-layout").onclick = async () => {
  const reply = await act("/api/save", {}, true);
  if (reply.refused) conflictBanner(reply.error);
};
$("revert-layout").onclick = () => act("/api/revert");

function conflictBanner(text) {
  const line = document.createElement("div");
  line.className = "fault";
  line.dataset.conflict = "yes";
  const save = document.createElement("button");
  save.textContent = "Save anyway";
  save.title = "Write the page's places; the file's text is kept beside it (.on-disk)";
  save.onclick = async () => { line.remove(); await act("/api/save", { force: true }); };
  const take = document.createElement("button");
  take.textContent = "Take the file's";
  take.title = "The file's places; the page's stay in Undo";
  take.onclick = async () => { line.remove(); await act("/api/revert"); };
  line.append(`not saved: ${text}`, stamp(clock()), save, take, dismissButton(() => line.remove()));
  $("banners").prepend(line);
}

function showLayoutState() {
  const p = state.panel;
  const choice = $("add-module");
  const offered = (p.modules || []).join("\n");
  if (choice.dataset.offered !== offered) {
    const chosen = choice.value;
    choice.dataset.offered = offered;
    choice.replaceChildren(...(p.modules || []).map((m) => new Option(m, m)));
    if ((p.modules || []).includes(chosen)) choice.value = chosen;
  }
  $("add-gauge").disabled = stopped() || !p.file || !(p.modules || []).length;
  $("remove-gauge").disabled = stopped() || !layout.on || !layout.selected;
  const words = !p.file ? "module files alone: no panel file to lay out"
    : p.conflict ? "the panel file changed on disk; the page has moves not saved"
    : p.unsaved ? "moves not saved" : "as the panel file has it";
  $("layout-state").textContent = words;
  $("layout-state").className = p.conflict ? "warn" : p.unsaved ? "unsaved" : "";
  const list = $("warnings");
  const text = p.warnings.join("\n");
  if (list.dataset.text !== text) {
    list.dataset.text = text;
    list.textContent = "";
    for (const warning of p.warnings) {
      const item = document.createElement("li");
      item.textContent = warning;
      list.append(item);
    }
  }
}

// --- recording ---------------------------------------------------------------

$("record").onclick = async () => {
  const on = !(state && state.recording);
  const reply = await act("/api/record", { on });
  if (reply.refused || on) return;
  previewStats.recorded = reply;
  const line = document.createElement("div");
  line.className = "notice";
  line.dataset.recorded = reply.file || "";
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob([reply.scenario], { type: "text/plain" }));
  link.download = (reply.file || "recorded.scn").split(/[\\/]/).pop();
  link.textContent = "download";
  line.append(reply.file ? `recorded ${reply.file}: replay it with gaugehost run PANEL FILE ` : `recorded (not written: ${reply.problem}) `,
              link, stamp(clock()), dismissButton(() => line.remove()));
  $("banners").prepend(line);
};

// --- the state ---------------------------------------------------------------

// Values, banners and the log at most ten times a second: the pictures
// come first, and nobody reads numbers faster.
const kStateEveryMs = 100;

async function stateLoop() {
  let version = 0;
  for (;;) {
    const started = performance.now();
    try {
      const response = await fetch(`/api/state?after=${version}&since=${logNext}`);
      const reply = await response.json();
      version = reply.version;
      previewStats.version = version;
      if (reply.state) showState(reply.state);
      addLog(reply.log, reply.log_dropped);
      showKept(reply);
      logNext = reply.log_next;
    } catch (error) {
      $("status").textContent = "no connection to the host";
      await new Promise((r) => setTimeout(r, 500));
    }
    const spent = performance.now() - started;
    if (spent < kStateEveryMs) await new Promise((r) => setTimeout(r, kStateEveryMs - spent));
  }
}

function stopped() { return Boolean(state && state.worker); }

let endedAt = null;
let replaying = false;

function showState(next) {
  const wasStopped = stopped();
  const first = state === null;
  state = next;
  if (stopped() && !wasStopped) {
    endedAt = new Date();
    if (lastSet && endedAt - lastSet.at < kCauseMs && kept.values[lastSet.token] === lastSet.value) {
      delete kept.values[lastSet.token];
      keep();
      showProblem(`${lastSet.token} = ${lastSet.value} was set just before the worker ended: Restart will not set it again`);
    }
  }
  if (!stopped() && (wasStopped || first) && !replaying) replayKept(first);
  const s = stopped()
    ? `stopped: the worker ended at ${clock(endedAt)} (update ${state.update}) · Restart starts a new one`
    : `update ${state.update}${state.recording ? " (recording)" : state.paused ? " (paused)" : ""} · ` +
      `${state.rate} updates/s · panel ${state.width} × ${state.height}`;
  $("status").textContent = s;
  document.body.classList.toggle("stopped", stopped());
  document.body.classList.toggle("recording", Boolean(state.recording));
  panel.style.background = state.background;
  panel.style.width = `${state.width}px`;
  panel.style.height = `${state.height}px`;
  $("pause").textContent = state.paused ? "Resume" : "Pause";
  $("pause").classList.toggle("on", state.paused);
  $("record").textContent = state.recording ? "Stop recording" : "Record";
  $("record").classList.toggle("on", Boolean(state.recording));
  // Controls that cannot act while no worker runs.
  document.querySelectorAll(".acts").forEach((control) => { control.disabled = stopped(); });
  showUndo();
  applyZoom();
  showBanners();
  showVariables();
  showEvents();
  showLayoutState();
  if (marked) { const m = marked; marked = null; markGauge(m); }
}

// After a new worker (or a page loaded again while one runs with other
// values): every value set, sweep and move given again.
async function replayKept(first) {
  const values = Object.entries(kept.values), sweeps = Object.values(kept.sweeps),
        moves = Object.values(kept.moves);
  if (!values.length && !sweeps.length && !moves.length) return;
  if (first) {
    // The same worker: nothing lost, unless its values differ from ours.
    const same = values.every(([t, v]) => {
      const held = state.variables.find((x) => String(x.token) === t);
      return held && Number(held.value) === Number(v);
    });
    if (same && !moves.length && !sweeps.length) return;
  }
  replaying = true;
  for (const [t, value] of values) await act("/api/set", { token: Number(t), value }, true);
  for (const sweep of sweeps) await act("/api/sweep", sweep, true);
  for (const move of moves) await act("/api/move", move, true);
  replaying = false;
}

function showBanners() {
  const box = $("banners");
  const wanted = [];
  // The worker that ran the modules ended (or hung and was ended): the
  // server is still here; Restart starts a new worker.
  if (state.worker) {
    wanted.push({ key: `w:${state.worker.problem}`, kind: "fault", worker: true,
                  text: `worker ended: ${state.worker.problem}` });
  }
  for (const instance of state.instances) {
    if (instance.state === "running" || instance.state === "removed") continue;
    wanted.push({ key: `i${instance.number}:${instance.problem}`, kind: "fault", instance,
                  text: `#${instance.number} ${instance.gauge} ${instance.state}: ${instance.problem}` });
  }
  for (const notice of state.notices.slice(-3)) {
    wanted.push({ key: `n${notice.sequence}`, kind: "notice", text: notice.text });
  }
  const shown = wanted.filter((w) => !dismissed.has(w.key));
  const keys = shown.map((w) => w.key).join("|");
  if (box.dataset.keys === keys) return;
  box.dataset.keys = keys;
  const times = {};
  box.querySelectorAll("[data-key]").forEach((node) => { times[node.dataset.key] = node.dataset.time; node.remove(); });
  for (const w of shown) {
    const line = document.createElement("div");
    line.className = w.kind;
    line.dataset.key = w.key;
    line.dataset.time = times[w.key] || clock();
    line.append(w.text, stamp(line.dataset.time));
    if (w.instance) {
      line.dataset.instance = w.instance.number;
      const restart = document.createElement("button");
      restart.textContent = "Restart";
      restart.title = "Load the module again and play PreInitialize";
      restart.onclick = () => act("/api/restart", { instance: w.instance.number });
      line.append(restart);
    }
    if (w.worker) {
      line.dataset.worker = "ended";
      const restart = document.createElement("button");
      restart.textContent = "Restart";
      restart.title = "Start a new worker: every module loaded again, PreInitialize played, every value set, sweep and move given again";
      restart.onclick = () => act("/api/restart", { instance: 1 });
      line.append(restart);
    }
    line.append(dismissButton(() => { dismissed.add(w.key); line.remove(); box.dataset.keys = ""; }));
    box.append(line);
  }
}

// --- variables, by gauge ------------------------------------------------------

function useText(variable, use) {
  const name = variable.name ? ` (${variable.name})` : "";
  if (use.shows === undefined) return "no needle or icon of this gauge shows it";
  let text = `${variable.token}${name} = ${variable.value} → ${use.gauge} shows ${use.shows}`;
  if (use.angle !== undefined) text += `, the needle at ${use.angle}°`;
  if (use.figure !== undefined) text += `, figure ${use.figure}`;
  if (use.frame !== undefined) text += `, frame ${use.frame}`;
  return text;
}

function showVariables() {
  const table = $("variables");
  for (const instance of state.instances) {
    let group = table.querySelector(`tbody[data-instance="${instance.number}"]`);
    if (!group) {
      group = document.createElement("tbody");
      group.dataset.instance = instance.number;
      group.innerHTML = `<tr class="group"><th colspan="8"></th></tr>`;
      group.addEventListener("mouseenter", () => markGauge(instance.number));
      group.addEventListener("mouseleave", () => markGauge(null));
      table.append(group);
    }
    group.hidden = instance.state === "removed";
    const heading = group.querySelector("th");
    const title = `#${instance.number} ${instance.gauge}` +
      (instance.tooltip ? ` — ${instance.tooltip}` : "") +
      (instance.state !== "running" ? ` (${instance.state})` : "");
    if (heading.dataset.title !== title + instance.file) {
      heading.dataset.title = title + instance.file;
      const file = document.createElement("span");
      file.className = "file";
      file.textContent = instance.file;
      heading.replaceChildren(title, " ", file);
    }
  }
  for (const variable of state.variables) {
    for (const use of variable.uses) {
      const group = table.querySelector(`tbody[data-instance="${use.instance}"]`);
      if (!group) continue;
      let row = group.querySelector(`tr[data-token="${variable.token}"]`);
      if (!row) row = makeVariableRow(group, variable, use);
      row.classList.toggle("sweeping", variable.sweeping);
      row.classList.toggle("source", use.shows !== undefined);
      const readers = row.querySelector(".readers");
      readers.textContent = use.use.replace("; its callbacks may read it to decide the events it sends", "; may decide its events");
      readers.title = use.use;
      row.querySelector(".now").textContent = useText(variable, use);
      const value = row.querySelector(".value");
      value.textContent = variable.value;
      value.dataset.bits = variable.bits;
      row.querySelector(".bits").textContent = row.classList.contains("show-bits") ? variable.bits : "";
      const slider = row.querySelector(".slider");
      slider.min = variable.low;
      slider.max = variable.high;
      slider.step = "any";
      row.querySelector(".low").textContent = shortest(variable.low);
      row.querySelector(".high").textContent = shortest(variable.high);
      const number = Number(variable.value);
      if (document.activeElement !== slider && Number.isFinite(number)) slider.value = number;
      row.querySelector(".sweep").textContent = variable.sweeping ? "Sweeping" : "Sweep";
    }
  }
}

// The slider's ends, as few digits as tell them apart.
function shortest(value) {
  for (let digits = 1; digits <= 17; ++digits) {
    const text = Number(value.toPrecision(digits));
    if (Math.abs(text - value) <= Math.abs(value) * 1e-3) return String(text);
  }
  return String(value);
}

function makeVariableRow(group, variable, use) {
  const row = document.createElement("tr");
  row.dataset.token = variable.token;
  row.dataset.instance = use.instance;
  row.innerHTML = `<td class="token"></td><td class="readers"></td><td class="now"></td>
    <td><span class="value" title="click: the value's bits"></span> <span class="bits"></span></td>
    <td class="range"><span class="low"></span><input type="range" class="slider acts"><span class="high"></span></td>
    <td><input class="exact acts" spellcheck="false" title="decimal, nan, inf, -inf or 0x and 16 hex digits"><button class="set acts">Set</button></td>
    <td><button class="sweep acts" title="Over the slider's range and back, in 4 s">Sweep</button></td>`;
  row.querySelector(".token").textContent = variable.token + (variable.name ? ` ${variable.name}` : "");
  const token = variable.token;
  if (use.use === "needle source") {
    // Drive by reading: the needle's own terms, the source value found by the gauge's callback.
    const cell = row.querySelector(".now");
    const reading = document.createElement("span");
    reading.className = "reading";
    reading.innerHTML = `<input class="shown acts" size="7" spellcheck="false" placeholder="reading"><button class="show acts" title="Set the source variable to the value whose needle shows this">Show</button>`;
    cell.after(Object.assign(document.createElement("td"), { className: "drive" }));
    row.querySelector(".drive").append(reading);
    const drive = () => {
      const shown = reading.querySelector(".shown").value.trim();
      if (shown) act("/api/drive", { instance: use.instance, value: shown });
    };
    reading.querySelector(".show").addEventListener("click", drive);
    reading.querySelector(".shown").addEventListener("keydown", (e) => { if (e.key === "Enter") drive(); });
  } else {
    row.querySelector(".now").after(document.createElement("td"));
  }
  row.querySelector(".value").addEventListener("click", () => {
    row.classList.toggle("show-bits");
    row.querySelector(".bits").textContent = row.classList.contains("show-bits") ? row.querySelector(".value").dataset.bits : "";
  });
  const slider = row.querySelector(".slider");
  let sending = false;
  let queued = null;
  const send = async (value) => {
    if (sending) { queued = value; return; }
    sending = true;
    await act("/api/set", { token, value: String(value) });
    sending = false;
    if (queued !== null) { const v = queued; queued = null; send(v); }
  };
  slider.addEventListener("input", () => send(slider.value));
  const exact = row.querySelector(".exact");
  const setExact = () => { if (exact.value.trim()) act("/api/set", { token, value: exact.value.trim() }); };
  row.querySelector(".set").addEventListener("click", setExact);
  exact.addEventListener("keydown", (e) => { if (e.key === "Enter") setExact(); });
  row.querySelector(".sweep").addEventListener("click", () => {
    const v = state.variables.find((x) => x.token === token);
    if (v.sweeping) act("/api/stop-sweep");
    else act("/api/sweep", { token, low: String(v.low), high: String(v.high), period: "4" });
  });
  row.addEventListener("mouseenter", () => markGauge(use.instance));
  // A gauge's sources first, then in token order.
  const rank = (r) => (r.classList.contains("source") || r === row && use.shows !== undefined ? 0 : 1);
  row.classList.toggle("source", use.shows !== undefined);
  const after = [...group.querySelectorAll("tr[data-token]")].find((r) =>
    rank(r) > rank(row) || (rank(r) === rank(row) && Number(r.dataset.token) > token));
  group.insertBefore(row, after || null);
  if (stopped()) row.querySelectorAll(".acts").forEach((c) => { c.disabled = true; });
  return row;
}

// --- events ----------------------------------------------------------------------

function showEvents() {
  const body = $("events").tBodies[0];
  const events = state.events || [];
  $("events-none").hidden = events.length > 0;
  const key = JSON.stringify(events);
  if (body.dataset.key === key) return;
  body.dataset.key = key;
  body.textContent = "";
  for (const event of events) {
    event.senders.forEach((sender, index) => {
      const row = document.createElement("tr");
      row.dataset.event = event.event;
      row.dataset.instance = sender.instance;
      row.innerHTML = `<td class="event"></td><td class="sender"></td><td class="count"></td><td class="last"></td>`;
      row.querySelector(".event").textContent = index === 0
        ? `${event.event}${event.parameter ? `:${event.parameter}` : ""}` : "";
      row.querySelector(".sender").textContent = sender.gauge;
      row.querySelector(".count").textContent = sender.count;
      row.querySelector(".last").textContent = sender.last_update;
      row.addEventListener("mouseenter", () => markGauge(sender.instance));
      body.append(row);
    });
  }
}

// --- the log -----------------------------------------------------------------

const logView = { paused: false, held: [], waiting: [], shownUpdate: -1, searching: null };
// The page shows this many of the newest lines; the host keeps many more,
// and a search looks through all of them.
const kLogLinesShown = 2000;

function showKept(reply) {
  const kept = reply.log_kept;
  const span = reply.log_last && reply.log_first ? reply.log_last - reply.log_first + 1 : 0;
  $("log-kept").textContent = `the host keeps the newest ${kept.toLocaleString()} lines (${span.toLocaleString()} now)`;
  if (document.activeElement !== $("log-keep") && $("log-keep").value !== String(kept)) {
    if (![...$("log-keep").options].some((o) => o.value === String(kept))) {
      $("log-keep").append(new Option(`${kept} lines`, String(kept)));
    }
    $("log-keep").value = String(kept);
  }
}
$("log-keep").addEventListener("change", () => act("/api/log-keep", { lines: Number($("log-keep").value) }));

function addLog(lines, dropped) {
  if (dropped > 0) lines = [{ sequence: 0, update: -1, text: `(${dropped} older lines not shown)` }, ...lines];
  if (logView.paused) {
    logView.held.push(...lines);
    if (logView.held.length > 200000) logView.held.splice(0, logView.held.length - 200000);
    $("log-count").textContent = `${logView.held.length} lines since the pause, kept`;
    return;
  }
  if (logView.searching) return;
  logView.waiting.push(...lines);
  if (logView.waiting.length > kLogLinesShown) logView.waiting.splice(0, logView.waiting.length - kLogLinesShown);
}

// Lines become elements only while the log is open: collapsed, the newest
// are kept (as many as it shows) and shown when it opens, so that thousands
// of lines a second cost the page nothing it does not show.
function flushLog() {
  if (logView.waiting.length === 0 || logView.searching || !$("log-box").open) return;
  const lines = logView.waiting;
  logView.waiting = [];
  showLines(lines);
}
setInterval(flushLog, 250);
$("log-box").addEventListener("toggle", flushLog);

function lineNode(line) {
  const div = document.createElement("div");
  div.className = "log-line" + (line.text.includes("TriggerEvent") ? " event" : "");
  div.textContent = line.text;
  return div;
}

function showLines(lines) {
  const log = $("log");
  const atBottom = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  const fragment = document.createDocumentFragment();
  for (const line of lines) {
    if (line.update !== logView.shownUpdate) {
      logView.shownUpdate = line.update;
      const head = document.createElement("div");
      head.className = "update";
      head.textContent = line.update >= 0 ? `update ${line.update}` : "";
      fragment.append(head);
    }
    fragment.append(lineNode(line));
  }
  log.append(fragment);
  const extra = log.childElementCount - kLogLinesShown;
  if (extra > 0) {
    const range = document.createRange();
    range.setStartBefore(log.firstChild);
    range.setEndAfter(log.children[extra - 1]);
    range.deleteContents();
  }
  if (atBottom) log.scrollTop = log.scrollHeight;
  if (!logView.paused && !logView.searching) $("log-count").textContent = "";
}

// A search goes through every line the host keeps (the newest 5000 that
// match are shown); while the log is paused, through the snapshot held.
let searchTimer = null;
$("log-filter").addEventListener("input", () => {
  clearTimeout(searchTimer);
  searchTimer = setTimeout(search, 200);
});
async function search() {
  const text = $("log-filter").value;
  const log = $("log");
  if (!text) {
    logView.searching = null;
    log.textContent = "";
    logView.shownUpdate = -1;
    $("log-count").textContent = "";
    return;
  }
  logView.searching = text;
  logView.waiting = [];
  const response = await fetch(`/api/log?match=${encodeURIComponent(text)}`);
  const reply = await response.json();
  if (logView.searching !== text) return;
  log.textContent = "";
  logView.shownUpdate = -1;
  showLines(reply.log);
  $("log-count").textContent = `${reply.log_matched.toLocaleString()} of the ${(reply.log_last - reply.log_first + 1).toLocaleString()} lines kept hold “${text}”` +
    (reply.log_matched > reply.log.length ? ` (the newest ${reply.log.length} shown)` : "");
}

// A search shown follows what the host keeps, once a second, unless paused.
setInterval(() => {
  if (logView.searching && !logView.paused && $("log-box").open) search();
}, 1000);

$("log-pause").addEventListener("click", () => {
  logView.paused = !logView.paused;
  $("log-pause").textContent = logView.paused ? "Resume log" : "Pause log";
  $("log-pause").classList.toggle("on", logView.paused);
  $("log-step").disabled = !logView.paused;
  if (!logView.paused) {
    const held = logView.held;
    logView.held = [];
    if (!logView.searching) showLines(held.slice(-kLogLinesShown));
  }
});
// While the log is paused: the held lines of the next update, one update at a time.
$("log-step").addEventListener("click", () => {
  if (logView.held.length === 0) return;
  const update = logView.held[0].update;
  const count = logView.held.findIndex((line) => line.update !== update);
  const step = logView.held.splice(0, count < 0 ? logView.held.length : count);
  showLines(step);
  $("log-count").textContent = `${logView.held.length} lines since the pause, kept`;
});
$("log-clear").addEventListener("click", () => {
  $("log").textContent = "";
  logView.held = [];
  logView.shownUpdate = -1;
});

// --- the clock ---------------------------------------------------------------

$("pause").addEventListener("click", () => act(state && state.paused ? "/api/resume" : "/api/pause"));
$("step").addEventListener("click", () => act("/api/step"));
$("reset").addEventListener("click", () => act("/api/reset"));
$("stop-sweep").addEventListener("click", () => act("/api/stop-sweep"));

tileLoop();
stateLoop();
