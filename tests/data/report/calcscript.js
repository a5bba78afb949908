// Runs single calculate scripts the way a viewer does.
// usage: node calcscript.js <cases as JSON: [{"script": ..., "fields": {name: value}}]>
// Prints each script's resulting value as text (String(event.value)), as one JSON array.
'use strict';
const fs = require('fs');
const cases = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const out = cases.map(({ script, fields }) => {
  const doc = { getField: (n) => (Object.prototype.hasOwnProperty.call(fields, n) ? { value: fields[n] } : null) };
  const event = { value: '' };
  new Function('event', script).call(doc, event);
  return String(event.value);
});
process.stdout.write(JSON.stringify(out));
