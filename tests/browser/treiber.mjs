// Drives the Scratch extension in headless Chromium for tst_scratch: one
// page loads it from the bridge as the editor would, and each step that
// the panel's wire must show is printed as "schritt WHAT"; the test
// answers "weiter" on standard input once the simulator's log shows it.
// Environment: BRUECKE_PORT, BRUECKE_CODE, BILD (the screenshot's path);
// MODELL=1 when the panel runs with tst_scratch's model: then the menus
// are checked for its names and the blocks driven by them.
import { chromium } from 'playwright-core';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const hier = path.dirname(fileURLToPath(import.meta.url));
const port = process.env.BRUECKE_PORT;
const code = process.env.BRUECKE_CODE;
const bild = process.env.BILD;
const eingabe = readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();

async function schritt(was) {
  console.log('schritt ' + was);
  const { value, done } = await eingabe.next();
  if (done || value !== 'weiter') throw new Error('Test abgebrochen bei "' + was + '": ' + value);
}

function pruefen(bedingung, text) {
  if (!bedingung) throw new Error(text);
}

// The test page from a server of its own on the loopback: its origin is
// one the bridge takes (http://127.0.0.1:*).
const server = http.createServer((req, res) => {
  if (req.url.split('?')[0] !== '/') {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
  res.end(fs.readFileSync(path.join(hier, 'seite.html')));
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const seite_url = `http://127.0.0.1:${server.address().port}/?port=${port}`;

const profil = fs.mkdtempSync(path.join(os.tmpdir(), 'bautrix-chromium-'));
const chromium_pfad = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
const kontext = await chromium.launchPersistentContext(profil, {
  executablePath: chromium_pfad,
  headless: true,
  // Chromium's own sandbox cannot run as root; playwright then leaves it off.
  chromiumSandbox: process.getuid() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync'],
  viewport: { width: 640, height: 560 },
});

async function oeffnen() {
  const p = await kontext.newPage();
  p.on('pageerror', (e) => console.error('Seite: ' + e.message));
  await p.goto(seite_url);
  await p.waitForFunction(() => window.erweiterung !== undefined, null, { timeout: 10000 });
  await p.evaluate((c) => window.erweiterung.verbinden({ CODE: c }), code);
  const verbunden = await p.evaluate(() => window.erweiterung.verbunden());
  pruefen(verbunden, 'nicht gepaart: ' + (await p.evaluate(() => window.erweiterung.meldung_lesen())));
  return p;
}

const motor = (p, nr, richtung) =>
  p.evaluate(([n, r]) => window.erweiterung.motor({ NR: n, RICHTUNG: r }), [nr, richtung]);

// The value of the menu's entry that reads `text`, as the editor would
// put it into the block when a pupil picks it.
async function gewaehlt(p, menue, text) {
  const eintraege = await p.evaluate((m) => window.menue(m), menue);
  const e = eintraege.find((i) => i.text === text);
  pruefen(e !== undefined, menue + ' ohne "' + text + '": ' + JSON.stringify(eintraege));
  return e.value;
}

// The model's names in the menus, the codes where it names nothing; the
// page drawn again with them.
async function mit_modell() {
  const seite = await oeffnen();
  await seite.waitForFunction(() => document.getElementById('menues').textContent.includes('Kabine'), null,
                              { timeout: 5000 });
  const texte = async (m) => (await seite.evaluate((n) => window.menue(n), m)).map((i) => i.text).join(' ');
  pruefen((await texte('motoren')) === '1 Kabine 3 4 5 6 7 8', 'Motoren: ' + (await texte('motoren')));
  pruefen((await texte('eingaenge')) === '1 2 oben 4 5 6 7 8 9 10 11 12 13 14 15 16',
          'Eingänge: ' + (await texte('eingaenge')));
  pruefen((await texte('analog')) === 'Temperatur EY EZ ET', 'Analog: ' + (await texte('analog')));
  pruefen((await texte('richtungen')) === 'rechts links aus', 'Richtungen: ' + (await texte('richtungen')));

  // Chosen by name, driven by code.
  const kabine = await gewaehlt(seite, 'motoren', 'Kabine');
  pruefen(kabine === '2', 'Kabine hat den Wert ' + kabine);
  await motor(seite, kabine, 'rechts');
  await schritt('M2r');
  await motor(seite, kabine, 'aus');
  await schritt('M2a');
  const oben = await gewaehlt(seite, 'eingaenge', 'oben');
  await schritt('E3=1');
  await seite.waitForFunction((nr) => window.erweiterung.eingang({ NR: nr }), oben, { timeout: 5000 });
  // The analog reporter says the raw value, also under the model's name.
  const temperatur = await gewaehlt(seite, 'analog', 'Temperatur');
  await schritt('EX=123');
  await seite.waitForFunction((k) => window.erweiterung.analog({ KANAL: k }) === 123, temperatur,
                              { timeout: 5000 });
  await seite.waitForTimeout(100);
  await seite.screenshot({ path: bild, fullPage: true });
  console.log('fertig');
}

// A "verbinde" block without a code: the tab asks, and keeps the answer
// for itself only; a wrong code is asked again and its reason stays; the
// installed file pairs with a bridge at another port named in the answer.
async function ohne_code_im_projekt() {
  const falsch = code === '000000' ? '000001' : '000000';
  const antworten = [];
  const fragen = (p) => {
    p.fragen = 0;
    p.on('dialog', (d) => {
      p.fragen++;
      d.accept(antworten.shift() || '');
    });
  };
  const p = await kontext.newPage();
  fragen(p);
  await p.goto(seite_url);
  await p.waitForFunction(() => window.erweiterung !== undefined, null, { timeout: 10000 });
  antworten.push(falsch);
  await p.evaluate(() => window.erweiterung.verbinden({ CODE: '' }));
  pruefen(p.fragen === 1, 'nicht nach dem Code gefragt');
  pruefen(!(await p.evaluate(() => window.erweiterung.verbunden())), 'mit falschem Code gepaart');
  await p.evaluate(() => window.erweiterung.motor({ NR: 1, RICHTUNG: 'rechts' }));
  pruefen((await p.evaluate(() => window.erweiterung.meldung_lesen())) === 'Falscher Code.',
          'der Grund bleibt nicht stehen: ' + (await p.evaluate(() => window.erweiterung.meldung_lesen())));
  antworten.push(code);
  await p.evaluate(() => window.erweiterung.verbinden({ CODE: '' }));
  pruefen(p.fragen === 2, 'nach einem falschen Code nicht wieder gefragt');
  pruefen(await p.evaluate(() => window.erweiterung.verbunden()), 'mit dem Code aus der Frage nicht gepaart');
  // Kept for this tab: the next "verbinde" asks nothing.
  await p.evaluate(() => window.erweiterung.verbinden({ CODE: '' }));
  pruefen(p.fragen === 2 && (await p.evaluate(() => window.erweiterung.verbunden())), 'der Tab hat den Code vergessen');
  // Another tab knows nothing of it.
  const q = await kontext.newPage();
  fragen(q);
  await q.goto(seite_url);
  await q.waitForFunction(() => window.erweiterung !== undefined, null, { timeout: 10000 });
  await q.evaluate(() => window.erweiterung.verbinden({ CODE: '' }));
  pruefen(q.fragen === 1 && !(await q.evaluate(() => window.erweiterung.verbunden())), 'der Code ging in einen anderen Tab');
  await q.close();
  await p.close();

  // The installed file, as the Files tab loads it (no address of its own):
  // the bridge here runs at another port than the default.
  const datei = await (await fetch(`http://127.0.0.1:${port}/bautrix.js`)).text();
  const r = await kontext.newPage();
  fragen(r);
  await r.goto(seite_url.replace(/port=\d+/, 'port=1'));
  await r.addScriptTag({ content: datei });
  await r.waitForFunction(() => window.erweiterung !== undefined, null, { timeout: 10000 });
  antworten.push(code + ' ' + port);
  await r.evaluate(() => window.erweiterung.verbinden({ CODE: '' }));
  pruefen(await r.evaluate(() => window.erweiterung.verbunden()),
          'die installierte Datei paart nicht mit Port ' + port + ': ' + (await r.evaluate(() => window.erweiterung.meldung_lesen())));
  await r.close();
}

async function ohne_modell() {
  const seite = await oeffnen();
  const motoren = (await seite.evaluate(() => window.menue('motoren'))).map((i) => i.text).join(' ');
  pruefen(motoren === '1 2 3 4 5 6 7 8', 'Motoren ohne Modell: ' + motoren);
  // A wrong code first: no pairing, and the blocks say so.
  const falsch = code === '000000' ? '000001' : '000000';
  const zweite = await kontext.newPage();
  await zweite.goto(seite_url);
  await zweite.waitForFunction(() => window.erweiterung !== undefined);
  await zweite.evaluate((c) => window.erweiterung.verbinden({ CODE: c }), falsch);
  pruefen(!(await zweite.evaluate(() => window.erweiterung.verbunden())), 'mit falschem Code gepaart');
  pruefen((await zweite.evaluate(() => window.erweiterung.meldung_lesen())) === 'Falscher Code.',
          'keine Meldung zum falschen Code');
  await zweite.close();

  await motor(seite, 1, 'rechts');
  await schritt('M1r');
  await motor(seite, 1, 'aus');
  await schritt('M1a');

  await ohne_code_im_projekt();

  // Input 3 was open when the blocks connected: no hat for that.
  await seite.waitForTimeout(300);
  pruefen((await seite.evaluate(() => window.hut['3 offen'])) === 0, 'Hut ohne Wechsel gestartet');
  await schritt('E3=1');
  await seite.waitForFunction(() => window.hut['3 geschlossen'] === 1, null, { timeout: 5000 });
  pruefen(await seite.evaluate(() => window.erweiterung.eingang({ NR: 3 })), 'Eingang 3 nicht geschlossen');
  await schritt('E3=0');
  await seite.waitForFunction(() => window.hut['3 offen'] === 1, null, { timeout: 5000 });
  pruefen(!(await seite.evaluate(() => window.erweiterung.eingang({ NR: 3 }))), 'Eingang 3 nicht offen');
  const hut = await seite.evaluate(() => window.hut);
  pruefen(hut['3 geschlossen'] === 1 && hut['3 offen'] === 1, 'Hüte: ' + JSON.stringify(hut));
  await schritt('EX=123');
  await seite.waitForFunction(() => window.erweiterung.analog({ KANAL: 'EX' }) === 123, null, { timeout: 5000 });
  await seite.waitForTimeout(100);
  await seite.screenshot({ path: bild });

  // Scratch's stop sign: every motor off.
  await motor(seite, 1, 'rechts');
  await motor(seite, 2, 'links');
  await schritt('M1r M2l');
  await seite.evaluate(() => Scratch.vm.runtime.emit('PROJECT_STOP_ALL'));
  await schritt('stopp');

  // A frozen tab: its script stops, the lease runs out.
  await motor(seite, 1, 'rechts');
  await schritt('M1r');
  const cdp = await kontext.newCDPSession(seite);
  await cdp.send('Debugger.enable');
  await cdp.send('Debugger.pause');
  await schritt('eingefroren');
  // It wakes: the panel has closed it, the blocks say why and its loop's
  // motor block starts nothing.
  await cdp.send('Debugger.resume');
  await seite.waitForFunction(() => !window.erweiterung.verbunden(), null, { timeout: 5000 });
  const nach_lease = await seite.evaluate(() => window.erweiterung.meldung_lesen());
  pruefen(nach_lease.startsWith('Die Verbindung war zu lange still'), 'Meldung nach dem Einfrieren: ' + nach_lease);
  await motor(seite, 1, 'rechts');
  pruefen((await seite.evaluate(() => window.erweiterung.meldung_lesen())) === nach_lease,
          'der Motorblock überschreibt die Meldung');
  await schritt('aufgewacht');
  // Paired again, the motor the lease stopped stays off; the green flag
  // starts clean and releases it.
  await seite.evaluate((c) => window.erweiterung.verbinden({ CODE: c }), code);
  pruefen(await seite.evaluate(() => window.erweiterung.verbunden()), 'nicht wieder gepaart');
  await motor(seite, 1, 'rechts');
  const gehalten = await seite.evaluate(() => window.erweiterung.meldung_lesen());
  pruefen(/ist gestoppt/.test(gehalten), 'der gestoppte Motor ließ sich einschalten: ' + gehalten);
  await seite.evaluate(() => Scratch.vm.runtime.emit('PROJECT_START'));
  await motor(seite, 1, 'rechts');
  await schritt('M1r');
  await motor(seite, 1, 'aus');
  await schritt('M1a');
  await seite.close();

  // A closed tab.
  const dritte = await oeffnen();
  await motor(dritte, 3, 'links');
  await schritt('M3l');
  await dritte.close();
  await schritt('geschlossen');

  // The panel goes away: the blocks tell, rather than failing silently.
  const vierte = await oeffnen();
  await schritt('pult weg');
  await vierte.waitForFunction(() => !window.erweiterung.verbunden(), null, { timeout: 5000 });
  const meldung = await vierte.evaluate(() => window.erweiterung.meldung_lesen());
  pruefen(meldung === 'Verbindung zum Pult verloren', 'Meldung nach dem Ende: ' + meldung);
  // A motor block without a connection keeps the reason in sight.
  await vierte.evaluate(() => window.erweiterung.motor({ NR: 1, RICHTUNG: 'rechts' }));
  pruefen((await vierte.evaluate(() => window.erweiterung.meldung_lesen())) === meldung,
          'ein Motorblock ohne Verbindung überschreibt den Grund');
  console.log('fertig');
}

// A "forever: Motor 1 rechts" project against the model's longest run of
// 1 s: the panel switches it off and keeps it off while the loop goes on;
// the green flag starts clean, and the loop runs the motor again.
async function laufzeit() {
  const seite = await oeffnen();
  const schleife = () =>
    seite.evaluate(() => {
      window.schleife = setInterval(() => window.erweiterung.motor({ NR: 1, RICHTUNG: 'rechts' }), 1000 / 30);
    });
  await schleife();
  await schritt('laufzeit');
  const meldung = await seite.evaluate(() => window.erweiterung.meldung_lesen());
  pruefen(/ist gestoppt/.test(meldung), 'keine Meldung zum gestoppten Motor: ' + meldung);
  // The green flag: a new run, with the loop starting again from its top.
  await seite.evaluate(() => {
    clearInterval(window.schleife);
    Scratch.vm.runtime.emit('PROJECT_START');
  });
  await schleife();
  await schritt('laufzeit');
  await seite.evaluate(() => clearInterval(window.schleife));
  await seite.screenshot({ path: bild });
  await seite.evaluate(() => window.erweiterung.alle_aus());
  console.log('fertig');
}

try {
  if (process.env.MODELL === 'laufzeit') await laufzeit();
  else if (process.env.MODELL) await mit_modell();
  else await ohne_modell();
} catch (e) {
  console.error(e.stack || String(e));
  process.exitCode = 1;
} finally {
  await kontext.close().catch(() => {});
  server.close();
  fs.rmSync(profil, { recursive: true, force: true });
  process.exit(process.exitCode || 0);
}
