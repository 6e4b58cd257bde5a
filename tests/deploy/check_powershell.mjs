// Every PowerShell script under deploy/, parsed by a real PowerShell grammar
// (the npm registry's tree-sitter-powershell, run as .wasm by web-tree-sitter),
// and read for what would break it where it runs:
//  - no syntax error (an error or a missing token anywhere in the tree);
//  - no .NET registry calls (Microsoft.Win32.Registry*, OpenBaseKey,
//    OpenSubKey): Constrained Language Mode blocks them;
//  - ASCII only, unless the file starts with a UTF-8 byte-order mark
//    (Windows PowerShell 5.1 reads a file without one in the ANSI code page);
//  - every run of Parlox ($parlox) takes its standard output, the result
//    line: a call (&) whose output is assigned, so that PowerShell also waits
//    for the windowed program and sets $LASTEXITCODE, or Start-Process with
//    -RedirectStandardOutput; a script that runs Parlox for an engine writes
//    the line as a statement of its own ($line, picked from that output by
//    "^result: mode="), the Win32 app's detection only inside an if (output
//    means "detected"); Invoke-Parlox.ps1 reads the line with the README's
//    expression and gives each row the line's fields as columns, and its
//    -Code takes the 13 codes, auto and language tags, and nothing else.
// First the grammar must find the error in a script that has one, so that a
// grammar that accepts anything cannot pass these checks.
//
//   node check_powershell.mjs DEPLOY_FOLDER
// Prints "ok - ..." and "FAIL - ..." lines; exits 1 when any check fails.

import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const { Parser, Language } = await import('web-tree-sitter');

const folder = process.argv[2];
if (!folder) {
    console.error('usage: node check_powershell.mjs DEPLOY_FOLDER');
    process.exit(2);
}

let failed = 0;
const report = (ok, name) => {
    if (!ok) failed++;
    console.log(`${ok ? 'ok' : 'FAIL'} - ${name}`);
};

await Parser.init();
const language = await Language.load(require.resolve('tree-sitter-powershell/tree-sitter-powershell.wasm'));
const parser = new Parser();
parser.setLanguage(language);

// The first few error and missing-token nodes of a tree, as "line:column what".
function syntaxErrors(text) {
    const tree = parser.parse(text);
    const found = [];
    const walk = (node) => {
        if (found.length >= 5) return;
        if (node.isError || node.isMissing) {
            const at = `${node.startPosition.row + 1}:${node.startPosition.column + 1}`;
            found.push(node.isMissing ? `${at} missing ${node.type}` : `${at} cannot parse ${JSON.stringify(node.text.slice(0, 40))}`);
            return;
        }
        if (node.hasError) for (const child of node.children) walk(child);
    };
    walk(tree.rootNode);
    tree.delete();
    return found;
}

const broken = 'foreach ($view in "64", "32") {\n    if ($view -eq "64") { "yes"\n}\n';
report(syntaxErrors(broken).length > 0, 'the grammar finds the missing brace of a broken script');
report(syntaxErrors('if ($a) { "b" } else { exit 1 }\n').length === 0, 'the grammar takes a sound script');

// The nodes of a tree, depth first.
function* nodes(node) {
    yield node;
    for (const child of node.namedChildren) yield* nodes(child);
}
const ancestor = (node, type) => {
    for (let up = node.parent; up; up = up.parent) if (up.type === type) return up;
    return null;
};
// The runs of Parlox in a tree: "& $parlox ..." and "Start-Process -FilePath $parlox".
function parloxRuns(root) {
    const runs = [];
    for (const node of nodes(root)) {
        if (node.type !== 'command') continue;
        const name = node.childForFieldName?.('command_name') ?? node.namedChildren.find((c) => c.type === 'command_name' || c.type === 'command_name_expr');
        const nameText = name ? name.text : '';
        const elements = node.namedChildren.find((c) => c.type === 'command_elements');
        const parts = elements ? elements.namedChildren.filter((c) => c.type !== 'command_argument_sep').map((c) => c.text) : [];
        if (nameText.toLowerCase() === '$parlox') runs.push({ node, kind: 'call', parts });
        else if (nameText.toLowerCase() === 'start-process' && parts.some((p, i) => p.toLowerCase() === '-filepath' && parts[i + 1] === '$parlox'))
            runs.push({ node, kind: 'start', parts });
    }
    return runs;
}
// The statements that are the variable $line alone: the script's output of it.
const lineStatements = (root) => [...nodes(root)].filter((n) => n.type === 'pipeline' && n.text.trim() === '$line' && n.parent?.type === 'statement_list');

const here = dirname(fileURLToPath(import.meta.url));
const readme = readFileSync(join(here, '..', '..', 'README.md'), 'utf8');
const readmeExpression = readme.split(/\r?\n/).map((l) => l.trim()).find((l) => l.startsWith('result: mode=(run|check'));

function checkResultLine(name, text) {
    const tree = parser.parse(text);
    const root = tree.rootNode;
    const runs = parloxRuns(root);
    const base = name.split(/[\\/]/).pop();
    if (/Parlox\.exe/.test(text) && /\$parlox\b/.test(text))
        report(runs.length > 0, `${name}: its runs of Parlox are found`);
    for (const run of runs) {
        const at = `line ${run.node.startPosition.row + 1}`;
        if (run.kind === 'call')
            report(ancestor(run.node, 'assignment_expression') !== null, `${name}: the run of Parlox at ${at} has its output captured`);
        else
            report(run.parts.some((p) => p.toLowerCase() === '-redirectstandardoutput'), `${name}: the run of Parlox at ${at} redirects its standard output`);
    }
    if (runs.length > 0 && base !== 'Invoke-Parlox.ps1') {
        const picks = [...nodes(root)].filter((n) => n.type === 'assignment_expression' && /^\$line\s*=/.test(n.text) && n.text.includes("'^result: mode='"));
        report(picks.length > 0, `${name}: picks the result line from Parlox's output`);
        const emitted = lineStatements(root);
        report(emitted.length > 0, `${name}: writes the result line`);
        if (base === 'detect-parlox.ps1')
            report(emitted.length > 0 && emitted.every((n) => ancestor(n, 'if_statement') !== null),
                `${name}: writes the line only when detected (inside an if)`);
    }
    if (base === 'Invoke-Parlox.ps1') {
        report(readmeExpression !== undefined && text.includes(`'^${readmeExpression}'`),
            `${name}: reads the result line with the README's expression`);
        const columns = ['ComputerName', 'Mode', 'Code', 'Views', 'Change', 'Removed', 'Left', 'Status', 'Meaning'];
        const rows = [...nodes(root)].filter((n) => n.type === 'hash_literal_expression' && /\bComputerName\s*=/.test(n.text));
        const keys = rows.map((n) => [...nodes(n)].filter((c) => c.type === 'key_expression').map((c) => c.text.trim()));
        report(rows.length === 1 && columns.every((c) => keys[0].includes(c)),
            `${name}: each row has the columns ${columns.join(', ')}` + (rows.length === 1 ? ` (has ${keys[0].join(', ')})` : ''));
        report(/Export-Csv/.test(text), `${name}: writes the rows to its CSV`);
        // -Code takes what Parlox takes: a code, auto, a tag; nothing else
        // (ValidatePattern ignores letter case).
        const pattern = text.match(/\[ValidatePattern\('([^']*)'\)\]\s*\[string\]\$Code\b/);
        report(pattern !== null, `${name}: -Code has a ValidatePattern`);
        if (pattern) {
            const code = new RegExp(pattern[1], 'i');
            const taken = ['de', 'DE', 'tw', 'auto', 'AUTO', 'de-AT', 'fr-CA', 'pt-PT', 'zh-HK', 'zh-Hant-TW', 'zh-Hant', 'es-419', 'nb-NO', 'zho-Hant-158'];
            const refused = ['', 'xx', 'deu', 'de_AT', 'de-', '-AT', 'x-y-z-w', 'de-AUT1', 'de-A', 'zh-Hant-TW-x', 'de AT', 'de-AT;calc', 'autox'];
            const wrong = [...taken.filter((c) => !code.test(c)).map((c) => `refuses ${JSON.stringify(c)}`),
                ...refused.filter((c) => code.test(c)).map((c) => `takes ${JSON.stringify(c)}`)];
            report(wrong.length === 0, `${name}: -Code takes the 13 codes, auto and language tags, and nothing else${wrong.length ? ': ' + wrong.join(', ') : ''}`);
        }
    }
    tree.delete();
}

function scripts(dir) {
    return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) return scripts(path);
        return entry.name.toLowerCase().endsWith('.ps1') ? [path] : [];
    }).sort();
}

const found = scripts(folder);
report(found.length > 0, `PowerShell scripts found under ${folder}`);
const dotNetRegistry = /Microsoft\.Win32\.Registry|\bRegistryKey\b|\bRegistryView\b|OpenBaseKey|OpenRemoteBaseKey|OpenSubKey/i;
for (const path of found) {
    const name = relative(join(folder, '..'), path);
    const bytes = readFileSync(path);
    const bom = bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf;
    const text = bytes.toString('utf8', bom ? 3 : 0);

    const errors = syntaxErrors(text);
    report(errors.length === 0, `${name}: parses as PowerShell${errors.length ? ': ' + errors.join('; ') : ''}`);

    const call = text.split(/\r?\n/).findIndex((line) => dotNetRegistry.test(line));
    report(call < 0, `${name}: no .NET registry calls${call < 0 ? '' : ' (line ' + (call + 1) + ')'}`);

    const wide = bytes.findIndex((b) => b > 0x7f);
    report(bom || wide < 0, `${name}: ASCII, or saved with a byte-order mark${bom || wide < 0 ? '' : ' (byte ' + wide + ')'}`);

    checkResultLine(name, text);
}

process.exit(failed ? 1 : 0);
