// One whole editor session against `vexla lsp`, driven through the protocol
// library that editors' language clients are built on, and shorter sessions
// for what a real editor meets besides.
// Usage: node session.mjs <vexla binary> <project dir>
// The project holds app/main.vxl (not yet read) and app/lib/util.vxl. Prints
// one line per check, "ok <name>" or "FAIL <name>: <detail>", and exits with 1
// when any check failed.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import rpc from 'vscode-languageserver-protocol/node.js';

const {
  createProtocolConnection, StreamMessageReader, StreamMessageWriter,
  InitializeRequest, InitializedNotification, DidOpenTextDocumentNotification,
  DidChangeTextDocumentNotification, PublishDiagnosticsNotification, HoverRequest,
  DefinitionRequest, CompletionRequest, DocumentFormattingRequest, DocumentSymbolRequest,
  ShutdownRequest, ExitNotification, LogMessageNotification, SetTraceNotification,
} = rpc;

const [vexla, dir] = process.argv.slice(2);
const app = path.join(dir, 'app');
const mainPath = path.join(app, 'main.vxl');
const uri = pathToFileURL(mainPath).href;
const utilUri = pathToFileURL(path.join(app, 'lib', 'util.vxl')).href;

let failed = false;
function check(name, ok, detail) {
  console.log(ok ? `ok ${name}` : `FAIL ${name}: ${JSON.stringify(detail)}`);
  if (!ok) failed = true;
}
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const range = (line, start, end) => ({ start: { line, character: start }, end: { line, character: end } });
const within = (promise, ms) => Promise.race([promise, new Promise((resolve) => setTimeout(() => resolve('timeout'), ms))]);

// The temporary directory of every server here: copies that cannot stand
// beside their document go there, and nothing may be left in it.
const tmp = path.join(dir, 'tmp');
fs.mkdirSync(tmp);

// One server and the library's connection to it. The server's own language
// is English; its check child must still report in Turkish.
class Session {
  constructor(env = {}, cwd = dir) {
    this.server = spawn(vexla, ['lsp'], {
      cwd,
      env: { ...process.env, VEXLA_LANG: 'en', TMPDIR: tmp, ...env },
      stdio: ['pipe', 'pipe', 'inherit'],
    });
    this.exited = new Promise((resolve) => this.server.on('exit', (code, signal) => resolve(signal || code)));
    // The library reports error replies that carry no id through its logger.
    this.logged = [];
    const logger = { error: (message) => this.logged.push(message), warn() {}, info() {}, log() {} };
    this.connection = createProtocolConnection(new StreamMessageReader(this.server.stdout),
      new StreamMessageWriter(this.server.stdin), logger);
    this.published = [];
    this.wake = null;
    // What arrived, in order: diagnostics, log lines, and marks the checks add.
    this.events = [];
    this.connection.onNotification(PublishDiagnosticsNotification.type, (params) => {
      this.published.push(params);
      this.events.push({ diagnostics: params });
      if (this.wake) this.wake();
    });
    this.logs = [];
    this.connection.onNotification(LogMessageNotification.type, (params) => this.logs.push(params));
    this.connection.listen();
  }

  initialize(capabilities = {}) {
    return this.connection.sendRequest(InitializeRequest.type, {
      processId: process.pid, rootUri: pathToFileURL(dir).href, capabilities,
    });
  }

  open(documentUri, text) {
    return this.connection.sendNotification(DidOpenTextDocumentNotification.type, {
      textDocument: { uri: documentUri, languageId: 'vexla', version: 1, text },
    });
  }

  // The next diagnostics published for `forUri`.
  async diagnostics(forUri) {
    const deadline = Date.now() + 30000;
    for (;;) {
      const at = this.published.findIndex((params) => params.uri === forUri);
      if (at >= 0) return this.published.splice(at, 1)[0];
      if (Date.now() >= deadline) return undefined;
      await new Promise((resolve) => { this.wake = resolve; setTimeout(resolve, 1000); });
    }
  }

  // Stops the server until resume(), so that what is sent meanwhile waits
  // for it all together. Returns once the server is seen stopped.
  async pause() {
    process.kill(this.server.pid, 'SIGSTOP');
    for (let tries = 0; tries < 2000; tries++) {
      const stat = fs.readFileSync(`/proc/${this.server.pid}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).startsWith('T')) return;
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    throw new Error('the server did not stop');
  }

  resume() { process.kill(this.server.pid, 'SIGCONT'); }

  // shutdown and exit; the exit status.
  async end() {
    await this.connection.sendRequest(ShutdownRequest.type);
    await this.connection.sendNotification(ExitNotification.type);
    const code = await within(this.exited, 20000);
    this.connection.dispose();
    return code;
  }
}

const session = new Session();
const { server, connection, logged } = session;
const nextDiagnostics = (forUri = uri) => session.diagnostics(forUri);

// A link planted where the first temporary copy will be made.
const victim = path.join(dir, 'victim.txt');
fs.writeFileSync(victim, 'keep me\n');
const link = path.join(app, `.vexla_lsp_${server.pid}_1.vxl`);
fs.symlinkSync(victim, link);

const position = (line, character) => ({ textDocument: { uri }, position: { line, character } });
let version = 1;
const change = (text) => connection.sendNotification(DidChangeTextDocumentNotification.type, {
  textDocument: { uri, version: ++version }, contentChanges: [{ text }],
});

try {
  const init = await session.initialize();
  check('initialize', init.serverInfo.name === 'vexla-lsp' && init.capabilities.textDocumentSync === 1 &&
    same(init.capabilities.completionProvider.triggerCharacters, ['.']) &&
    init.capabilities.positionEncoding === undefined, init);
  await connection.sendNotification(InitializedNotification.type, {});

  await connection.sendNotification(DidOpenTextDocumentNotification.type, {
    textDocument: { uri, languageId: 'vexla', version, text: 'fn main() {\n    let x = (1 + \n}\n' },
  });
  let diagnostics = await nextDiagnostics();
  check('syntax error and its range', diagnostics && diagnostics.uri === uri && diagnostics.diagnostics.length === 1 &&
    same(diagnostics.diagnostics[0].range, { start: { line: 2, character: 0 }, end: { line: 2, character: 1 } }) &&
    diagnostics.diagnostics[0].message.startsWith('Parser hatasi:'), diagnostics);

  const fixed = 'import "lib/util.vxl" as u\n\nfn main(){\nlet s=u.topla(1,2);\n    yaz(s);\n}\n';
  await change(fixed);
  diagnostics = await nextDiagnostics();
  check('the fix clears the list', diagnostics && same(diagnostics.diagnostics, []), diagnostics);

  await change('fn main() {\n    let x: i32 = "a";\n}\n');
  diagnostics = await nextDiagnostics();
  check('a type error, and no English summary line', diagnostics && diagnostics.diagnostics.length === 1 &&
    diagnostics.diagnostics[0].message.startsWith('Vexla tip hatasi:'), diagnostics);

  // The check reads a temporary copy; its messages name the document.
  await change('import "yok.vxl"\nfn main() {\n}\n');
  diagnostics = await nextDiagnostics();
  const missing = diagnostics && diagnostics.diagnostics.length === 1 && diagnostics.diagnostics[0];
  check('a message names the document, not the copy', missing && same(missing.range, range(0, 0, 1)) &&
    missing.message.startsWith(`Parser hatasi: '${mainPath}':1 `) && !missing.message.includes('vexla_lsp'),
  diagnostics);

  await change(fixed);
  diagnostics = await nextDiagnostics();
  check('fixed again', diagnostics && same(diagnostics.diagnostics, []), diagnostics);

  const hover = await connection.sendRequest(HoverRequest.type, position(4, 5));
  check('hover over a built-in', hover && hover.contents.kind === 'markdown' &&
    hover.contents.value === '```vexla\nprint / yaz(value) -> void\n```', hover);

  const definition = await connection.sendRequest(DefinitionRequest.type, position(3, 9));
  check('definition through an aliased import', definition && definition.uri === utilUri &&
    same(definition.range, { start: { line: 0, character: 3 }, end: { line: 0, character: 8 } }), definition);

  // On the empty line everything is offered but the aliased module's names.
  const completion = await connection.sendRequest(CompletionRequest.type, position(1, 0));
  const labels = (completion || []).map((item) => item.label);
  check('completion', Array.isArray(completion) && labels[0] === 'fn' && labels.includes('metin_bul') &&
    labels.includes('main') && !labels.includes('topla'), labels);

  const edits = await connection.sendRequest(DocumentFormattingRequest.type, {
    textDocument: { uri }, options: { tabSize: 4, insertSpaces: true },
  });
  check('formatting replaces the whole document', Array.isArray(edits) && edits.length === 1 &&
    same(edits[0].range, { start: { line: 0, character: 0 }, end: { line: 6, character: 0 } }) &&
    edits[0].newText === 'import "lib/util.vxl" as u\n\nfn main() {\n    let s = u.topla(1, 2);\n    yaz(s);\n}\n', edits);

  const symbols = await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri } });
  check('document symbols', Array.isArray(symbols) && same(symbols.map((s) => [s.name, s.kind]), [['main', 12], ['s', 13]]),
    symbols);

  // What users type completes: a built-in outside the table and a statement keyword.
  const typedUri = pathToFileURL(path.join(app, 'typed.vxl')).href;
  await session.open(typedUri, 'pri\nbr\n');
  const typed = async (line) => (await connection.sendRequest(CompletionRequest.type, {
    textDocument: { uri: typedUri }, position: { line, character: 2 },
  })).map((item) => [item.label, item.kind]);
  const printItems = await typed(0);
  const breakItems = await typed(1);
  check('completion of pri and br', same(printItems, [['print', 3]]) && same(breakItems, [['break', 14]]),
    [printItems, breakItems]);

  // Bodies that are no request still get an answer, and the server goes on.
  server.stdin.write('Content-Length: 5\r\n\r\n{"id"');
  server.stdin.write('Content-Length: 7\r\n\r\n[1,2,3]');
  await connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri } });
  check('a parse error and an invalid request, both without id',
    logged.length === 2 && logged[0].includes('"code": -32700') && logged[0].includes('"message": "Parse error"') &&
    logged[1].includes('"code": -32600') && logged[1].includes('"message": "Invalid Request"'), logged);

  const code = await session.end();
  check('exit status 0', code === 0, code);
} catch (error) {
  check('session', false, String(error && error.stack || error));
  server.kill();
}

check('the planted link is left untouched', fs.lstatSync(link).isSymbolicLink() &&
  fs.readFileSync(victim, 'utf8') === 'keep me\n', fs.readFileSync(victim, 'utf8'));
check('the copy made in the temporary directory is gone with its directory', fs.readdirSync(tmp).length === 0,
  fs.readdirSync(tmp));

// Documents with no directory of their own on disk: an untitled buffer, a
// file whose directory is missing, and a URI without scheme that names a
// directory of the working directory. Their copies go to the temporary
// directory, and the messages name the document.
{
  const work = path.join(dir, 'work');
  fs.mkdirSync(path.join(work, 'sub'), { recursive: true });
  const missingDir = path.join(dir, 'missing', 'dir', 'x.vxl');
  const cases = [
    ['an untitled buffer', 'untitled:Untitled-1', 'untitled:Untitled-1'],
    ['a missing directory', pathToFileURL(missingDir).href, missingDir],
    ['a URI without scheme', 'sub/x.vxl', 'sub/x.vxl'],
  ];
  const nowhere = new Session({}, work);
  try {
    await nowhere.initialize();
    for (const [name, documentUri, shown] of cases) {
      await nowhere.open(documentUri, 'import "yok.vxl"\nfn main() {\n}\n');
      const diagnostics = await nowhere.diagnostics(documentUri);
      const message = diagnostics && diagnostics.diagnostics.length === 1 && diagnostics.diagnostics[0].message;
      check(`${name}: checked, its messages name it`, message && message.startsWith(`Parser hatasi: '${shown}':1 `),
        diagnostics);
    }
    check('no document without a directory is checked in the working directory',
      same(fs.readdirSync(work), ['sub']) && fs.readdirSync(path.join(work, 'sub')).length === 0 &&
      !fs.existsSync(path.join(dir, 'missing')), [fs.readdirSync(work), fs.readdirSync(path.join(work, 'sub'))]);
    check('no document without a directory: exit status 0', (await nowhere.end()) === 0, '');
  } catch (error) {
    check('no document without a directory: session', false, String(error && error.stack || error));
    nowhere.server.kill();
  }
  check('no document without a directory leaves its temporary directory empty', fs.readdirSync(tmp).length === 0,
    fs.readdirSync(tmp));
}

// A signal in the middle of a check. The server's check child is stopped as
// soon as it shows up, so the signal lands while the check runs however fast
// the machine is; a check that ended before it was seen is simply tried
// again.
const childrenOf = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
  } catch {
    return fs.readdirSync('/proc').filter((name) => /^[0-9]+$/.test(name)).map(Number).filter((candidate) => {
      try {
        return fs.readFileSync(`/proc/${candidate}/stat`, 'utf8').replace(/^.*\) /s, '').split(' ')[1] === String(pid);
      } catch {
        return false;
      }
    });
  }
};
const processState = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^.*\) /s, '')[0];
  } catch {
    return 'gone';
  }
};
const commandOf = (pid) => {
  try {
    return fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
  } catch {
    return [];
  }
};
const copiesIn = (folder) => fs.readdirSync(folder, { recursive: true }).filter((name) => name.includes('vexla_lsp_'));
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const signalled = path.join(dir, 'signalled');
fs.mkdirSync(signalled);

for (const [signal, documentUri, copies] of [
  ['SIGTERM', pathToFileURL(path.join(signalled, 'main.vxl')).href, signalled],
  ['SIGINT', pathToFileURL(path.join(signalled, 'main.vxl')).href, signalled],
  ['SIGHUP', 'untitled:Untitled-2', tmp],
]) {
  const interrupted = new Session();
  let child = 0;
  try {
    await interrupted.initialize();
    const body = 'fn main() {\n' + '    let x = 1 + 2;\n'.repeat(2000) + '}\n';
    for (let attempt = 0; attempt < 50 && !child; attempt++) {
      await interrupted.open(documentUri, `// ${attempt}\n${body}`);
      // Looked for until the check's diagnostics arrive. The child is taken
      // only once it runs check: stopped before, it would hold the server
      // inside the spawn, where no signal reaches it.
      const checked = () => interrupted.published.some((params) => params.uri === documentUri);
      for (let look = 0; look < 1000000 && !child; look++) {
        if (look % 64 === 0) {
          await new Promise((resolve) => setImmediate(resolve));
          if (checked()) break;
        }
        const [found = 0] = childrenOf(interrupted.server.pid);
        if (found && commandOf(found).includes('check')) child = found;
      }
      if (child) process.kill(child, 'SIGSTOP');
      // Caught only when it is still there, stopped, with its copy.
      while (child && !['T', 't', 'Z', 'gone'].includes(processState(child))) await pause(1);
      if (child && processState(child).toUpperCase() !== 'T') child = 0;
      if (!child) await interrupted.diagnostics(documentUri);
    }
    check(`${signal}: a check caught running, with its copy`, child > 0 && copiesIn(copies).length === 1,
      [child, copiesIn(copies)]);
    process.kill(interrupted.server.pid, signal);
    const ended = await within(interrupted.exited, 20000);
    // The check child was killed; a parent that does not reap keeps its entry.
    let state = processState(child);
    for (let wait = 0; wait < 2000 && !['Z', 'gone'].includes(state); wait++) {
      await pause(5);
      state = processState(child);
    }
    check(`${signal}: the server ends of the signal, its check child ended and no copy is left`,
      ended === signal && ['Z', 'gone'].includes(state) && copiesIn(copies).length === 0 &&
      fs.readdirSync(tmp).length === 0, [ended, state, copiesIn(copies), fs.readdirSync(tmp)]);
  } catch (error) {
    check(`${signal} session`, false, String(error && error.stack || error));
  }
  if (child && ['T', 't', 'R', 'S'].includes(processState(child))) process.kill(child, 'SIGKILL');
  interrupted.server.kill('SIGKILL');
  interrupted.connection.dispose();
}

// A Turkish line: the library's client counts UTF-16 units unless the server
// takes its offer of bytes. The error '@' stands after two two-byte letters,
// yaz after one more.
const turkishUri = pathToFileURL(path.join(app, 'turkce.vxl')).href;
const turkish = 'fn main() {\n    let s = "\u015f\u00e7"; yaz(s) @;\n}\n';
for (const [name, capabilities, error, yaz] of [
  ['UTF-16', {}, 25, 19],
  ['UTF-8', { general: { positionEncodings: ['utf-8'] } }, 27, 21],
]) {
  const units = new Session();
  try {
    const init = await units.initialize(capabilities);
    check(`${name}: the capability`, init.capabilities.positionEncoding === (name === 'UTF-8' ? 'utf-8' : undefined),
      init.capabilities);
    await units.open(turkishUri, turkish);
    const diagnostics = await units.diagnostics(turkishUri);
    check(`${name}: the error's range`, diagnostics && diagnostics.diagnostics.length === 1 &&
      same(diagnostics.diagnostics[0].range, range(1, error, error + 1)), diagnostics);
    const hover = await units.connection.sendRequest(HoverRequest.type, {
      textDocument: { uri: turkishUri }, position: { line: 1, character: yaz },
    });
    check(`${name}: hover after the letters`, hover && hover.contents.value.includes('print / yaz'), hover);
    check(`${name}: exit status 0`, (await units.end()) === 0, '');
  } catch (error) {
    check(`${name} session`, false, String(error && error.stack || error));
    units.server.kill();
  }
}

// Forty quick changes while a check runs, then a completion: the completion
// is answered first and only the latest text is checked. Each version has its
// error on a line of its own, so a stale check would show.
{
  const burst = new Session();
  const burstUri = pathToFileURL(path.join(app, 'burst.vxl')).href;
  const version = (n) => '\n'.repeat(n) + 'fn main() {\n    yaz(1 + \n}\n';
  try {
    await burst.initialize();
    await burst.open(burstUri, 'fn main() {\n}\n');
    await burst.diagnostics(burstUri);
    await burst.pause();
    const writes = [];
    for (let n = 1; n <= 40; n++) {
      writes.push(burst.connection.sendNotification(DidChangeTextDocumentNotification.type, {
        textDocument: { uri: burstUri, version: n + 1 }, contentChanges: [{ text: version(n) }],
      }));
    }
    const completion = burst.connection.sendRequest(CompletionRequest.type, {
      textDocument: { uri: burstUri }, position: { line: 40, character: 0 },
    }).then((items) => { burst.events.push({ completion: items.length }); });
    // Written after the completion request, so all of it is in the pipe once this is.
    writes.push(burst.connection.sendNotification(SetTraceNotification.type, { value: 'off' }));
    await Promise.all(writes);
    burst.resume();
    await completion;
    const latest = await burst.diagnostics(burstUri);
    await burst.connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri: burstUri } });
    const order = burst.events.slice(1).map((event) => (event.completion ? 'completion'
      : event.diagnostics.diagnostics.map((d) => d.range.start.line).join()));
    check('a burst of changes: the completion first, then one check of the latest text',
      same(order, ['completion', '42']) && latest.diagnostics.length === 1, order);
    check('burst: exit status 0', (await burst.end()) === 0, '');
  } catch (error) {
    check('burst session', false, String(error && error.stack || error));
    burst.server.kill();
  }
}

// An editor session with 66 open documents: every one gets its diagnostics;
// the two named longest ago are set aside with a line in the log, answered
// as not open, and brought back by their next change.
{
  const many = new Session();
  const manyPath = (n) => path.join(app, 'many', `m${n}.vxl`);
  const manyUri = (n) => pathToFileURL(manyPath(n)).href;
  const setAside = (n) => 'vexla-lsp: more than 64 open documents; ' +
    `'${manyPath(n)}' was set aside and is checked again when it changes.`;
  try {
    await many.initialize();
    for (let n = 0; n < 66; n++) await many.open(manyUri(n), `fn g${n}() {\n    yaz(1 + \n}\n`);
    const lists = [];
    for (let n = 0; n < 66; n++) lists.push(await many.diagnostics(manyUri(n)));
    check('66 open documents all get diagnostics',
      lists.every((list) => list && list.diagnostics.length === 1 && list.diagnostics[0].range.start.line === 2),
      lists.map((list) => list && list.diagnostics.length));
    check('the two named longest ago are set aside', same(many.logs, [
      { type: 3, message: setAside(0) }, { type: 3, message: setAside(1) },
    ]), many.logs);
    const symbolsOf = (n) => many.connection.sendRequest(DocumentSymbolRequest.type, { textDocument: { uri: manyUri(n) } });
    const hover = await many.connection.sendRequest(HoverRequest.type, {
      textDocument: { uri: manyUri(0) }, position: { line: 0, character: 4 },
    });
    check('a set-aside document is not open', same(await symbolsOf(0), []) && hover === null, hover);
    await many.connection.sendNotification(DidChangeTextDocumentNotification.type, {
      textDocument: { uri: manyUri(0), version: 2 }, contentChanges: [{ text: 'fn back() {\n}\n' }],
    });
    const back = await many.diagnostics(manyUri(0));
    const symbols = await symbolsOf(0);
    check('its next change brings it back', back && same(back.diagnostics, []) &&
      same(symbols.map((s) => s.name), ['back']) && many.logs.length === 3 && many.logs[2].message === setAside(2),
      [back, symbols, many.logs]);
    check('66 documents: exit status 0', (await many.end()) === 0, '');
  } catch (error) {
    check('66 documents session', false, String(error && error.stack || error));
    many.server.kill();
  }
}

process.exit(failed ? 1 : 0);
