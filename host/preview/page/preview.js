// The preview page: shows what the host drew and sends what the designer
// does. Every picture comes from the host; nothing here knows what a gauge
// does with a variable.
"use strict";

const token = document.querySelector('meta[name="preview-token"]').content;
const $ = (id) => document.getElementById(id);
const panel = $("panel");

// Read by the browser tests and the bench.
window.previewStats = { frames: 0, frame: 0, update: 0, version: 0 };

let state = null;
let logNext = 1;

async function act(path, body) {
  const response = await fetch(path, {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Preview-Token": token },
    body: JSON.stringify(body || {}),
  });
  const reply = await response.json().catch(() => ({}));
  if (!response.ok) showProblem(reply.error || response.statusText);
  return reply;
}

function showProblem(text) {
  const line = document.createElement("div");
  line.className = "notice";
  line.textContent = text;
  $("banners").prepend(line);
  setTimeout(() => line.remove(), 8000);
}

// --- the picture -------------------------------------------------------------

// Each instance's picture is a tile the host drew; tiles lie over one
// another in instance order (later on top), as the host lays them out.
async function tileLoop() {
  let frame = 0;
  for (;;) {
    try {
      const response = await fetch(`/api/tiles?after=${frame}`);
      if (!response.ok) throw new Error(response.statusText);
      const bytes = new Uint8Array(await response.arrayBuffer());
      const newline = bytes.indexOf(10);
      const head = JSON.parse(new TextDecoder().decode(bytes.subarray(0, newline)));
      const pictures = bytes.subarray(newline + 1);
      if (head.frame !== frame) {
        // The next request goes out while this one's pictures decode.
        showTiles(head, pictures);
        frame = head.frame;
        previewStats.frames += 1;
        previewStats.frame = frame;
        previewStats.update = head.update;
      }
    } catch (error) {
      $("status").textContent = "no connection to the host";
      await new Promise((r) => setTimeout(r, 500));
    }
  }
}

function showTiles(head, pictures) {
  let width = 1, height = 1;
  const kept = new Set();
  for (const tile of head.tiles) {
    kept.add(String(tile.instance));
    let img = panel.querySelector(`img.tile[data-instance="${tile.instance}"]`);
    if (!img) {
      img = document.createElement("img");
      img.className = "tile";
      img.dataset.instance = tile.instance;
      img.alt = `#${tile.instance}`;
      panel.append(img);
    }
    Object.assign(img.style, { left: `${tile.x}px`, top: `${tile.y}px`,
                               width: `${tile.width}px`, height: `${tile.height}px` });
    img.style.zIndex = tile.instance;
    img.hidden = !tile.drawn;
    width = Math.max(width, tile.x + tile.width);
    height = Math.max(height, tile.y + tile.height);
    if (tile.length > 0) {
      const blob = new Blob([pictures.subarray(tile.offset, tile.offset + tile.length)],
                            { type: "image/png" });
      const url = URL.createObjectURL(blob);
      const old = img.src;
      img.src = url;
      img.dataset.frame = tile.frame;
      if (old.startsWith("blob:")) setTimeout(() => URL.revokeObjectURL(old), 2000);
    }
  }
  panel.querySelectorAll("img.tile").forEach((img) => { if (!kept.has(img.dataset.instance)) img.remove(); });
  panel.style.width = `${state ? state.width : width}px`;
  panel.style.height = `${state ? state.height : height}px`;
}

// The instance and face pixel under a panel pixel, from the host's own
// layout and click areas; the topmost instance wins, as for a click.
function instanceAt(x, y) {
  if (!state) return null;
  let found = null;
  for (const instance of state.instances) {
    if (x >= instance.x && x < instance.x + instance.width &&
        y >= instance.y && y < instance.y + instance.height) found = instance;
  }
  return found;
}

function panelPixel(event) {
  const box = panel.getBoundingClientRect();
  return { x: Math.floor(event.clientX - box.left), y: Math.floor(event.clientY - box.top) };
}

function areaAt(instance, x, y) {
  const fx = Math.floor((x - instance.x) * instance.face_width / instance.width);
  const fy = Math.floor((y - instance.y) * instance.face_height / instance.height);
  return instance.areas.find((a) => fx >= a.left && fx < a.left + a.width &&
                                    fy >= a.top && fy < a.top + a.height) || null;
}

panel.addEventListener("mousemove", (event) => {
  const { x, y } = panelPixel(event);
  const instance = instanceAt(x, y);
  const area = instance ? areaAt(instance, x, y) : null;
  panel.classList.toggle("over-area", area !== null);
  const tip = $("tooltip");
  if (!instance) {
    tip.hidden = true;
    return;
  }
  let text = instance.tooltip || instance.gauge;
  text += ` (#${instance.number} ${instance.gauge})`;
  if (area) text += ` — click area, flags ${area.flags}, cursor ${area.cursor}`;
  tip.textContent = text;
  tip.style.left = `${event.clientX + 14}px`;
  tip.style.top = `${event.clientY + 14}px`;
  tip.hidden = false;
});
panel.addEventListener("mouseleave", () => { $("tooltip").hidden = true; });

panel.addEventListener("click", async (event) => {
  const { x, y } = panelPixel(event);
  const body = { x, y };
  if ($("flags-choice").value === "other") body.flags = $("flags").value.trim();
  const reply = await act("/api/click", body);
  $("click-result").textContent = reply.instance == null ? "bare panel: no gauge there"
    : reply.area == null ? `#${reply.instance}: no click area answers`
    : `#${reply.instance} mouse entry ${reply.area} (${reply.x}, ${reply.y}) flags ${reply.flags}: result ${reply.result}`;
});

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
      logNext = reply.log_next;
    } catch (error) {
      $("status").textContent = "no connection to the host";
      await new Promise((r) => setTimeout(r, 500));
    }
    const spent = performance.now() - started;
    if (spent < kStateEveryMs) await new Promise((r) => setTimeout(r, kStateEveryMs - spent));
  }
}

function showState(next) {
  state = next;
  $("status").textContent = `update ${state.update}${state.paused ? " (paused)" : ""} · ` +
    `${state.rate} updates/s · panel ${state.width} × ${state.height}`;
  panel.style.background = state.background;
  panel.style.width = `${state.width}px`;
  panel.style.height = `${state.height}px`;
  $("pause").textContent = state.paused ? "Resume" : "Pause";
  $("pause").classList.toggle("on", state.paused);
  showBanners();
  showVariables();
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
    if (instance.state === "running") continue;
    wanted.push({ key: `i${instance.number}:${instance.problem}`, kind: "fault", instance,
                  text: `#${instance.number} ${instance.gauge} ${instance.state}: ${instance.problem}` });
  }
  const notices = state.notices.slice(-3);
  for (const notice of notices) {
    wanted.push({ key: `n${notice.sequence}`, kind: "notice", text: notice.text });
  }
  const keys = wanted.map((w) => w.key).join("|");
  if (box.dataset.keys === keys) return;
  box.dataset.keys = keys;
  box.querySelectorAll("[data-key]").forEach((node) => node.remove());
  for (const w of wanted) {
    const line = document.createElement("div");
    line.className = w.kind;
    line.dataset.key = w.key;
    line.textContent = w.text;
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
      restart.title = "Start a new worker: every module loaded again, PreInitialize played";
      restart.onclick = () => act("/api/restart", { instance: 1 });
      line.append(restart);
    }
    box.append(line);
  }
}

function showVariables() {
  const body = $("variables").tBodies[0];
  for (const variable of state.variables) {
    let row = body.querySelector(`tr[data-token="${variable.token}"]`);
    if (!row) row = makeVariableRow(body, variable);
    row.classList.toggle("sweeping", variable.sweeping);
    row.querySelector(".readers").textContent = variable.readers.join(", ");
    row.querySelector(".value").textContent = `${variable.value} (${variable.bits})`;
    const slider = row.querySelector(".slider");
    slider.min = variable.low;
    slider.max = variable.high;
    slider.step = "any";
    const number = Number(variable.value);
    if (document.activeElement !== slider && Number.isFinite(number)) slider.value = number;
    row.querySelector(".sweep").textContent = variable.sweeping ? "Sweeping" : "Sweep";
  }
}

function makeVariableRow(body, variable) {
  const row = document.createElement("tr");
  row.dataset.token = variable.token;
  row.innerHTML = `<td class="token"></td><td class="readers"></td><td class="value"></td>
    <td><input type="range" class="slider"></td>
    <td><input class="exact" spellcheck="false" title="decimal, nan, inf, -inf or 0x and 16 hex digits"><button class="set">Set</button></td>
    <td><button class="sweep" title="Over the slider's range and back, in 4 s">Sweep</button></td>`;
  row.querySelector(".token").textContent = variable.token;
  const token = variable.token;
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
  // In token order, as the host lists them.
  const after = [...body.rows].find((r) => Number(r.dataset.token) > token);
  body.insertBefore(row, after || null);
  return row;
}

// --- the log -----------------------------------------------------------------

const logView = { paused: false, held: [], waiting: [], shownUpdate: -1 };
// The DOM keeps this many lines; more come in every second than anyone
// reads, so they are put up a few times a second, not one by one.
const kLogLinesShown = 1500;

function addLog(lines, dropped) {
  if (dropped > 0) lines = [{ sequence: 0, update: -1, text: `(${dropped} older lines not kept)` }, ...lines];
  if (logView.paused) {
    logView.held.push(...lines);
    $("log-count").textContent = `${logView.held.length} lines held`;
    return;
  }
  logView.waiting.push(...lines);
  if (logView.waiting.length > kLogLinesShown) logView.waiting.splice(0, logView.waiting.length - kLogLinesShown);
}

setInterval(() => {
  if (logView.waiting.length === 0) return;
  const lines = logView.waiting;
  logView.waiting = [];
  showLines(lines);
}, 250);

function showLines(lines) {
  const log = $("log");
  const filter = $("log-filter").value;
  const atBottom = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  const fragment = document.createDocumentFragment();
  for (const line of lines) {
    if (filter && !line.text.includes(filter)) continue;
    if (line.update !== logView.shownUpdate) {
      logView.shownUpdate = line.update;
      const head = document.createElement("div");
      head.className = "update";
      head.textContent = line.update >= 0 ? `update ${line.update}` : "";
      fragment.append(head);
    }
    const div = document.createElement("div");
    div.className = "log-line" + (line.text.includes("TriggerEvent") ? " event" : "");
    div.textContent = line.text;
    fragment.append(div);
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
  if (!logView.paused) $("log-count").textContent = "";
}

$("log-pause").addEventListener("click", () => {
  logView.paused = !logView.paused;
  $("log-pause").textContent = logView.paused ? "Resume log" : "Pause log";
  $("log-pause").classList.toggle("on", logView.paused);
  $("log-step").disabled = !logView.paused;
  if (!logView.paused) {
    const held = logView.held;
    logView.held = [];
    showLines(held);
  }
});
// While the log is paused: the held lines of the next update, one update at a time.
$("log-step").addEventListener("click", () => {
  if (logView.held.length === 0) return;
  const update = logView.held[0].update;
  const count = logView.held.findIndex((line) => line.update !== update);
  const step = logView.held.splice(0, count < 0 ? logView.held.length : count);
  showLines(step);
  $("log-count").textContent = `${logView.held.length} lines held`;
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
