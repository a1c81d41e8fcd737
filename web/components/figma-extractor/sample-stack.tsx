"use client";

import { useState } from "react";

const SAMPLES = ["/sample-images/figmaFrame1.svg", "/sample-images/figmaFrame2.svg", "/sample-images/figmaFrame3.svg"];
// How each picture sits while hidden: lowered and shrunk.
const HIDDEN = ["translate-y-[10px] scale-95", "translate-y-[5px] scale-[0.97]", "translate-y-[10px] scale-95"];

// Three sample frames stacked in a card; a click brings the next to the
// front, the dots choose one.
export default function SampleStack() {
  const [index, setIndex] = useState(0);
  return (
    <div className="flex flex-col items-center rounded-xl bg-white p-6 shadow-sm dark:bg-gray-900">
      <div className="mb-1 h-1.5 w-[240px]">
        <div className="mx-auto h-full w-[95%] rounded-t-md bg-gray-200 dark:bg-gray-700" />
      </div>
      <div className="mb-1 h-1.5 w-[240px]">
        <div className="mx-auto h-full w-[97.5%] rounded-t-md bg-gray-300 dark:bg-gray-600" />
      </div>
      <button
        type="button"
        aria-label="Next sample image"
        onClick={() => setIndex((old) => (old + 1) % SAMPLES.length)}
        className="relative h-[160px] w-[240px]"
      >
        {SAMPLES.map((src, at) => (
          <img
            key={src}
            src={src}
            alt={`Figma Frame Sample ${at + 1}`}
            width={240}
            height={160}
            data-shown={at === index}
            className={`absolute inset-0 h-[160px] w-[240px] rounded-lg object-cover transition-all duration-300 ${
              at === index ? "scale-100 border-2 border-brand opacity-100" : `opacity-0 ${HIDDEN[at]}`
            }`}
          />
        ))}
      </button>
      <div className="mt-4 flex gap-2">
        {SAMPLES.map((src, at) => (
          <button
            key={src}
            type="button"
            aria-label={`View sample image ${at + 1}`}
            onClick={() => setIndex(at)}
            className={`h-2 rounded-full transition-all ${at === index ? "w-6 bg-brand" : "w-2 bg-gray-300 dark:bg-gray-600"}`}
          />
        ))}
      </div>
    </div>
  );
}
