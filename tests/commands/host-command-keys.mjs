// Prints the page's view of the host commands as JSON: every command name
// web/services/host-commands.ts invokes, with the top-level argument keys its
// call can send (read from the argument's type by the TypeScript checker, so
// `{ args }`, an interface with `extends` and a union of spellings all count
// as written). Facility calls ("plugin:...") are not host commands.
//   node host-command-keys.mjs <web folder>
import path from "node:path";
import { createRequire } from "node:module";

const web = path.resolve(process.argv[2] ?? "web");
const require = createRequire(path.join(web, "package.json"));
const ts = require("typescript");

const file = path.join(web, "services", "host-commands.ts");
const program = ts.createProgram([file], {
  strict: true,
  target: ts.ScriptTarget.ES2022,
  module: ts.ModuleKind.ESNext,
  moduleResolution: ts.ModuleResolutionKind.Bundler,
  baseUrl: web,
  paths: { "@/*": ["./*"] },
  noEmit: true,
  skipLibCheck: true,
});
const checker = program.getTypeChecker();
const source = program.getSourceFile(file);

const commands = {};
const problems = [];

function keysOf(type) {
  const keys = new Set();
  const parts = type.isUnion() ? type.types : [type];
  for (const part of parts) for (const symbol of checker.getPropertiesOfType(part)) keys.add(symbol.getName());
  return [...keys].sort();
}

function visit(node) {
  if (ts.isCallExpression(node)) {
    const callee = node.expression;
    const name = ts.isIdentifier(callee) ? callee.text : ts.isPropertyAccessExpression(callee) ? callee.name.text : "";
    if (name === "invoke" && node.arguments.length > 0) {
      const first = node.arguments[0];
      if (ts.isStringLiteral(first)) {
        if (!first.text.startsWith("plugin:")) {
          const keys = node.arguments.length > 1 ? keysOf(checker.getTypeAtLocation(node.arguments[1])) : [];
          if (first.text in commands) problems.push(`${first.text} is invoked twice`);
          commands[first.text] = keys;
        }
      } else if (ts.isIdentifier(callee) && callee.text === "invoke" && !ts.isIdentifier(first)) {
        problems.push(`an invoke call whose command is not a plain text: ${first.getText(source)}`);
      }
    }
  }
  ts.forEachChild(node, visit);
}
visit(source);

process.stdout.write(JSON.stringify({ commands, problems }) + "\n");
