// A helper of the layout worker: builds the tick's tree from the notes it is sent, charges its
// share of them and hands their velocities back. It practises on made-up shares before it says
// it is ready.
import type { HelperAnswer } from "./chargeHelpers";
import { practiceShare, READY, REST, ShareCharger, type ChargeShare } from "./chargeSplit";

const charger = new ShareCharger();
for (let k = 0; k < 4; k++) charger.charge(practiceShare(3000, k % 2 === 1, k >= 2));
charger.rest();

self.onmessage = (e: MessageEvent<ChargeShare | typeof REST>) => {
  if (e.data === REST) return charger.rest();
  const began = performance.now();
  const answer: HelperAnswer = charger.charge(e.data);
  answer.built = charger.built;
  answer.ms = performance.now() - began - charger.built;
  answer.spare = e.data.notes.buffer;
  (self as unknown as Worker).postMessage(answer, [answer.v.buffer, answer.spare]);
};
(self as unknown as Worker).postMessage(READY);
