// ESLint over the screen page and the node scripts that drive it: every
// JavaScript file of the repository. Run from the repository's top (npm run
// lint does), which the paths below are relative to.
import js from "@eslint/js";
import globals from "globals";

// The names the page shares with the program live in ui/protocol.js alone:
// elsewhere an action's type, an entry's kind or a view's action is one of
// its constants, never a string written out. An element()'s attributes are
// the page's own HTML (type="button"), not an action.
const protocolMessage = "use the names of protocol.js";
const protocolInOnePlace = [
  {
    selector: "ObjectExpression:not(CallExpression[callee.name='element'] > ObjectExpression) > Property[key.name='type'] > Literal.value",
    message: `An action's type is written as a string: ${protocolMessage}.`,
  },
  {
    selector: "Property[key.name='action'] > Literal.value",
    message: `A view's action is written as a string: ${protocolMessage}.`,
  },
  {
    selector: "BinaryExpression[left.property.name='kind'][right.type='Literal'], BinaryExpression[right.property.name='kind'][left.type='Literal']",
    message: `An entry's kind is compared with a string: ${protocolMessage}.`,
  },
  {
    selector: "SwitchStatement[discriminant.property.name='kind'] > SwitchCase > Literal.test",
    message: `An entry's kind is compared with a string: ${protocolMessage}.`,
  },
];

export default [
  js.configs.recommended,
  {
    files: ["ui/**/*.js"],
    languageOptions: {
      sourceType: "module",
      globals: globals.browser,
    },
    rules: {
      "no-restricted-syntax": ["error", ...protocolInOnePlace],
    },
  },
  {
    files: ["ui/protocol.js"],
    rules: { "no-restricted-syntax": "off" },
  },
  {
    // Node's scripts, with functions the browser runs in the page.
    files: ["**/*.mjs"],
    languageOptions: {
      sourceType: "module",
      globals: { ...globals.node, ...globals.browser },
    },
  },
  {
    ignores: ["build*/", ".cache/"],
  },
];
