// Every PowerShell script under deploy/, parsed by a real PowerShell grammar
// (the npm registry's tree-sitter-powershell, run as .wasm by web-tree-sitter),
// and read for what would break it where it runs:
//  - no syntax error (an error or a missing token anywhere in the tree);
//  - no .NET registry calls (Microsoft.Win32.Registry*, OpenBaseKey,
//    OpenSubKey): Constrained Language Mode blocks them;
//  - ASCII only, unless the file starts with a UTF-8 byte-order mark
//    (Windows PowerShell 5.1 reads a file without one in the ANSI code page).
// First the grammar must find the error in a script that has one, so that a
// grammar that accepts anything cannot pass these checks.
//
//   node check_powershell.mjs DEPLOY_FOLDER
// Prints "ok - ..." and "FAIL - ..." lines; exits 1 when any check fails.

import { readFileSync, readdirSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, relative } from 'node:path';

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
}

process.exit(failed ? 1 : 0);
