// Reads {"cases": [{"zone", "expression", "after" (epoch seconds), "count"}]} from the file named
// by the first argument and prints, for each case, the next `count` times cron-parser gives (epoch
// seconds), or the error text.
const fs = require('fs');
const { CronExpressionParser } = require('cron-parser');

const input = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const results = input.cases.map(({ zone, expression, after, count }) => {
  try {
    const times = CronExpressionParser.parse(expression, { currentDate: new Date(after * 1000), tz: zone });
    const out = [];
    for (let i = 0; i < count; ++i) out.push(Math.round(times.next().getTime() / 1000));
    return out;
  } catch (error) {
    return String(error && error.message);
  }
});
process.stdout.write(JSON.stringify(results));
