// Bautrix USB: blocks that drive the control panel's motors and read its
// inputs, through the panel's browser bridge on this machine.
//
// Load it in TurboWarp as a custom extension from
// http://127.0.0.1:8769/bautrix.js with "Run without sandbox": the blocks
// answer at once from the latest readings, the stop sign reaches the
// panel, and the editor's page itself holds the connection.
//
// The panel keeps every tab on a lease: a tab that closes, or sends
// nothing for a second, has its motors switched off. The blocks renew it
// four times a second while they are connected.
(function (Scratch) {
  'use strict';

  if (!Scratch.extensions.unsandboxed) {
    throw new Error('Bautrix USB muss ohne Sandbox laufen ("Run without sandbox").');
  }

  // The bridge puts its own port here when it serves the file.
  const PORT = 8769;
  const ADRESSE = 'ws://127.0.0.1:' + PORT + '/';
  const LEASE_MS = 250;
  const ANTWORT_MS = 3000;

  const RICHTUNGEN = { rechts: 'r', links: 'l', aus: 'a' };

  class Bautrix {
    constructor() {
      this.socket = null;
      this.gepaart = false;
      this.messung = {};
      this.erster = {};
      this.gewechselt = {};
      this.meldung = 'nicht verbunden';
      this.naechste_id = 1;
      this.offen = new Map();
      this.lease = null;
      // The panel's model as `{"cmd":"model"}` gave it; {} for numbers only.
      this.modell = {};
      const runtime = Scratch.vm && Scratch.vm.runtime;
      if (runtime) {
        // The stop sign: every motor off, whoever set it.
        runtime.on('PROJECT_STOP_ALL', () => {
          if (this.gepaart) this.senden({ cmd: 'stop' }).catch(() => {});
        });
      }
    }

    getInfo() {
      return {
        id: 'bautrixusb',
        name: 'Bautrix USB',
        color1: '#d35400',
        blocks: [
          {
            opcode: 'verbinden',
            blockType: Scratch.BlockType.COMMAND,
            text: 'verbinde mit Code [CODE]',
            arguments: { CODE: { type: Scratch.ArgumentType.STRING, defaultValue: '000000' } },
          },
          {
            opcode: 'motor',
            blockType: Scratch.BlockType.COMMAND,
            text: 'Motor [NR] [RICHTUNG]',
            arguments: {
              NR: { type: Scratch.ArgumentType.NUMBER, menu: 'motoren', defaultValue: 1 },
              RICHTUNG: { type: Scratch.ArgumentType.STRING, menu: 'richtungen', defaultValue: 'rechts' },
            },
          },
          {
            opcode: 'alle_aus',
            blockType: Scratch.BlockType.COMMAND,
            text: 'alle Motoren aus',
          },
          {
            opcode: 'eingang',
            blockType: Scratch.BlockType.BOOLEAN,
            text: 'Eingang [NR] geschlossen?',
            arguments: { NR: { type: Scratch.ArgumentType.NUMBER, menu: 'eingaenge', defaultValue: 1 } },
          },
          {
            opcode: 'analog',
            blockType: Scratch.BlockType.REPORTER,
            text: 'Analogwert [KANAL]',
            arguments: { KANAL: { type: Scratch.ArgumentType.STRING, menu: 'analog', defaultValue: 'EX' } },
          },
          {
            opcode: 'wenn_eingang',
            blockType: Scratch.BlockType.HAT,
            isEdgeActivated: true,
            text: 'wenn Eingang [NR] [ZUSTAND] wird',
            arguments: {
              NR: { type: Scratch.ArgumentType.NUMBER, menu: 'eingaenge', defaultValue: 1 },
              ZUSTAND: { type: Scratch.ArgumentType.STRING, menu: 'zustaende', defaultValue: 'geschlossen' },
            },
          },
          {
            opcode: 'verbunden',
            blockType: Scratch.BlockType.BOOLEAN,
            text: 'verbunden?',
          },
          {
            opcode: 'meldung_lesen',
            blockType: Scratch.BlockType.REPORTER,
            text: 'Meldung der Brücke',
          },
        ],
        menus: {
          // The editor asks these methods whenever it draws a menu: the
          // model's names where it has them, the codes elsewhere.
          motoren: { acceptReporters: true, items: 'motoren_menue' },
          richtungen: { acceptReporters: false, items: ['rechts', 'links', 'aus'] },
          eingaenge: { acceptReporters: true, items: 'eingaenge_menue' },
          zustaende: { acceptReporters: false, items: ['geschlossen', 'offen'] },
          analog: { acceptReporters: true, items: 'analog_menue' },
        },
      };
    }

    // The entries' values stay the codes, so a project's requests do not
    // change with the names, and a project runs the same without a model.
    menue(codes, name) {
      return codes.map((code) => {
        const n = name(code);
        return { text: typeof n === 'string' && n !== '' ? n : code, value: code };
      });
    }

    motoren_menue() {
      const motoren = this.modell.motors || {};
      return this.menue(['1', '2', '3', '4', '5', '6', '7', '8'], (nr) => motoren[nr] && motoren[nr].name);
    }

    eingaenge_menue() {
      const eingaenge = this.modell.inputs || {};
      return this.menue(Array.from({ length: 16 }, (_, i) => String(i + 1)), (nr) => eingaenge[nr]);
    }

    analog_menue() {
      const analog = this.modell.analog || {};
      return this.menue(['EX', 'EY', 'EZ', 'ET'], (k) => analog[k] && analog[k].name);
    }

    // New names for the menus: the editor draws the blocks again.
    modell_setzen(modell) {
      this.modell = modell && typeof modell === 'object' && !Array.isArray(modell) ? modell : {};
      const erweiterungen = Scratch.vm && Scratch.vm.extensionManager;
      if (erweiterungen && typeof erweiterungen.refreshBlocks === 'function') erweiterungen.refreshBlocks();
    }

    // One request; its reply, or an error with the bridge's German text.
    senden(anfrage) {
      return new Promise((resolve, reject) => {
        if (!this.socket || this.socket.readyState !== WebSocket.OPEN) {
          reject(new Error('nicht verbunden'));
          return;
        }
        const id = this.naechste_id++;
        const frist = setTimeout(() => {
          this.offen.delete(id);
          reject(new Error('keine Antwort vom Steuerpult'));
        }, ANTWORT_MS);
        this.offen.set(id, { resolve, reject, frist });
        this.socket.send(JSON.stringify(Object.assign({ id }, anfrage)));
      });
    }

    empfangen(text) {
      let o;
      try {
        o = JSON.parse(text);
      } catch (e) {
        return;
      }
      if (o.event === 'cycle') {
        // An input counts as changed from the first reading after the
        // pairing on: a hat starts on a change, never because an input
        // already was as it asks when the blocks connected.
        for (const name of Object.keys(o)) {
          if (!/^E[0-9]+$/.test(name) || o[name] === null) continue;
          if (!(name in this.erster)) this.erster[name] = o[name];
          else if (o[name] !== this.erster[name]) this.gewechselt[name] = true;
        }
        this.messung = o;
      } else if (o.event === 'stopped') {
        if (o.cause === 'watchdog') this.meldung = 'Motoren aus: die Verbindung war zu lange still';
        else this.meldung = 'Motoren aus (' + o.cause + ')';
      } else if (o.event === 'disconnected') {
        this.messung = {};
        this.meldung = 'Das Steuerpult hat die Interfaces getrennt';
      } else if (o.event === 'error') {
        this.meldung = o.error === 'too_many_clients' ? 'Zu viele Browser an der Brücke' : o.error;
      }
      if (o.id === undefined || !this.offen.has(o.id)) return;
      const warte = this.offen.get(o.id);
      this.offen.delete(o.id);
      clearTimeout(warte.frist);
      if (o.ok) warte.resolve(o);
      else warte.reject(new Error(o.message || o.error));
    }

    verloren(grund) {
      this.gepaart = false;
      this.messung = {};
      this.erster = {};
      this.gewechselt = {};
      this.meldung = grund;
      if (this.lease) clearInterval(this.lease);
      this.lease = null;
      for (const warte of this.offen.values()) {
        clearTimeout(warte.frist);
        warte.reject(new Error(grund));
      }
      this.offen.clear();
    }

    oeffnen() {
      return new Promise((resolve, reject) => {
        const s = new WebSocket(ADRESSE);
        this.socket = s;
        s.onmessage = (e) => this.empfangen(e.data);
        s.onopen = () => resolve();
        s.onerror = () => reject(new Error('Das Steuerpult ist nicht erreichbar (Browser-Brücke aus?)'));
        s.onclose = () => {
          if (this.socket === s) this.verloren(this.gepaart ? 'Verbindung zum Steuerpult verloren' : this.meldung);
        };
      });
    }

    async verbinden(args) {
      if (this.socket) {
        const alt = this.socket;
        this.socket = null;
        alt.close();
        this.verloren('nicht verbunden');
      }
      try {
        await this.oeffnen();
        await this.senden({ cmd: 'pair', code: String(args.CODE).trim() });
        this.gepaart = true;
        await this.senden({ cmd: 'watch', on: true });
        // The panel connects to the interfaces; the blocks only drive them.
        const status = await this.senden({ cmd: 'status' });
        // A panel that does not know the request keeps the numbers.
        const modell = await this.senden({ cmd: 'model' }).catch(() => ({}));
        this.modell_setzen(modell.model);
        if (!status.connected) this.meldung = 'Das Steuerpult ist mit keinem Interface verbunden';
        this.lease = setInterval(() => this.senden({ cmd: 'status' }).catch(() => {}), LEASE_MS);
        if (status.connected) this.meldung = 'verbunden';
      } catch (e) {
        this.meldung = e.message;
        if (this.socket) this.socket.close();
      }
    }

    async motor(args) {
      const richtung = RICHTUNGEN[args.RICHTUNG] || 'a';
      try {
        await this.senden({ cmd: 'motor', nr: Math.round(Number(args.NR)), dir: richtung });
      } catch (e) {
        this.meldung = e.message;
      }
    }

    async alle_aus() {
      try {
        await this.senden({ cmd: 'stop' });
      } catch (e) {
        this.meldung = e.message;
      }
    }

    eingang(args) {
      return this.messung['E' + Math.round(Number(args.NR))] === 1;
    }

    analog(args) {
      const wert = this.messung[String(args.KANAL).toUpperCase()];
      // Empty while nothing valid is known: no stale figure.
      return typeof wert === 'number' ? wert : '';
    }

    // The editor asks it every frame and starts the script when the
    // answer turns true.
    wenn_eingang(args) {
      const name = 'E' + Math.round(Number(args.NR));
      const wert = this.messung[name];
      if (!this.gewechselt[name] || wert === undefined || wert === null) return false;
      return args.ZUSTAND === 'offen' ? wert === 0 : wert === 1;
    }

    verbunden() {
      return this.gepaart;
    }

    meldung_lesen() {
      return this.meldung;
    }
  }

  Scratch.extensions.register(new Bautrix());
})(Scratch);
